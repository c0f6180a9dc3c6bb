/*
 * Writes and reads only the media sections of a session description and their "a=ssrc" lines.
 * WriteSdp emits a fixed session header, then an audio and a video section. Each section carries a
 * cname line and an msid line for every source of its kind. ReadSdpSources walks the lines back,
 * tracking the current "m=" kind and joining each msid line to a cname line seen earlier for the
 * same SSRC.
 */
#include "SdpSources.h"

#include <sstream>

namespace velto_platform {

std::string WriteSdp(const std::string& sessionId, const std::vector<SdpSource>& sources)
{
    std::ostringstream sdp;
    sdp << "v=0\r\no=- " << sessionId << " 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    for (const char* kind : {"audio", "video"}) {
        // Port 9 and a fixed payload type per section: 111 for audio, 100 for video. A source
        // whose kind is neither "audio" nor "video" is never written.
        sdp << "m=" << kind << " 9 UDP/TLS/RTP/SAVPF " << (std::string(kind) == "audio" ? 111 : 100) << "\r\n";
        for (const SdpSource& source : sources) {
            if (source.kind != kind)
                continue;
            sdp << "a=ssrc:" << source.ssrc << " cname:" << source.cname << "\r\n"
                << "a=ssrc:" << source.ssrc << " msid:" << source.streamLabel << ' ' << source.trackLabel << "\r\n";
        }
    }
    return sdp.str();
}

std::vector<SdpSource> ReadSdpSources(const std::string& sdp)
{
    std::vector<SdpSource> sources;
    std::vector<std::pair<std::string, std::string>> cnames;  // ssrc, cname
    std::string kind;
    std::istringstream lines(sdp);
    std::string line;
    while (std::getline(lines, line)) {
        // getline splits on '\n' only, so the '\r' of a CRLF line is dropped here before any
        // prefix comparison.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("m=", 0) == 0) {
            // The kind is the text between "m=" and the first space, so "m=video 9
            // UDP/TLS/RTP/SAVPF 100" gives "video". Every later a=ssrc line takes this kind until
            // the next "m=" line.
            kind = line.substr(2, line.find(' ') - 2);
            continue;
        }
        if (line.rfind("a=ssrc:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(7));
        std::string ssrc, attribute;
        fields >> ssrc >> attribute;
        if (attribute.rfind("cname:", 0) == 0) {
            // Only remembered here. A cname line counts only if it comes before the msid line of
            // its SSRC.
            cnames.emplace_back(ssrc, attribute.substr(6));
        } else if (attribute.rfind("msid:", 0) == 0) {
            SdpSource source{kind, ssrc, "", attribute.substr(5), ""};
            fields >> source.trackLabel;
            // When several earlier cname lines share the SSRC, the last one wins.
            for (const auto& [id, cname] : cnames)
                if (id == ssrc)
                    source.cname = cname;
            // An msid line with an empty stream label yields no source.
            if (!source.streamLabel.empty())
                sources.push_back(std::move(source));
        }
    }
    return sources;
}

}  // namespace velto_platform
