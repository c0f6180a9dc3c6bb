/*
 * Builds the statistics JSON in memory from the engine's received-stream and sent-track counters,
 * the selected ICE pair and this process's resource use, then writes it beside the target and
 * renames it into place. A first flag puts commas only between array entries. CPU use is user plus
 * system time over the wall time since started, and memory is ru_maxrss divided by 1024.
 */
#include "StatsFile.h"

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "velto_media_statistics.h"

namespace {

// Converts a timeval to seconds: 2 s and 500000 µs give 2.5.
double seconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

// Formats with two decimals: 3.14159 becomes "3.14".
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

bool writeStatsFile(const std::string& path, std::chrono::steady_clock::time_point started)
{
    std::ostringstream json;
    json << "{\"streams\": [";
    bool first = true;
    // fps is frames over seconds, or 0 when no time has passed: 300 frames over 20 s give 15.00.
    for (const velto_media::ReceivedStreamStatistics& s : velto_media::receiveStatistics()) {
        json << (first ? "\n  " : ",\n  ") << "{\"ssrc\": " << s.ssrc << ", \"kind\": \""
             << (s.video ? "video" : "audio") << "\", \"seconds\": " << number(s.seconds)
             << ", \"frames_decoded\": " << s.framesDecoded
             << ", \"fps\": " << number(s.seconds > 0 ? s.framesDecoded / s.seconds : 0)
             << ", \"longest_freeze_ms\": " << s.longestFreezeMs << ", \"keyframes\": " << s.keyframes
             << ", \"nacks_sent\": " << s.nacksSent << ", \"plis_sent\": " << s.plisSent
             << ", \"packets_lost\": " << s.packetsLost << ", \"packets_recovered\": " << s.packetsRecovered
             << ", \"frames_from_fec\": " << s.framesFromFec << ", \"frames_concealed\": " << s.framesConcealed
             << "}";
        first = false;
    }
    // The local video tracks: what they took of their sources and sent.
    json << (first ? "" : "\n") << "], \"sent\": [";
    first = true;
    for (const velto_media::SentVideoStatistics& s : velto_media::sendStatistics()) {
        json << (first ? "\n  " : ",\n  ") << "{\"ssrc\": " << s.ssrc << ", \"screen\": " << (s.screen ? "true" : "false")
             << ", \"pictures_taken\": " << s.picturesTaken << ", \"pictures_changed\": " << s.picturesChanged
             << ", \"pictures_sent\": " << s.picturesSent << ", \"changed_pictures_sent\": " << s.changedPicturesSent
             << ", \"changed_pictures_thinned\": " << s.changedPicturesThinned
             << ", \"loss_reports\": " << s.lossReports
             << ", \"keyframe_requests\": " << s.keyframeRequests << ", \"keyframes_sent\": " << s.keyframesSent
             << ", \"most_pictures_before_keyframe\": " << s.mostPicturesBeforeKeyframe << "}";
        first = false;
    }
    // RUSAGE_SELF counts all threads of the process, and the zeroed struct leaves zeros if the
    // call fails.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // With several busy threads the percentage can pass 100: 30 s of CPU over 20 s of wall time
    // give 150.00.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // The selected pair of the media connection (empty texts without one).
    const velto_media::IcePathStatistics ice = velto_media::icePathStatistics();
    json << (first ? "" : "\n") << "], \"ice\": {\"local\": \"" << ice.local << "\", \"remote\": \""
         << ice.remote << "\", \"transport\": \"" << ice.transport << "\"}, \"cpu_percent\": " << number(wall > 0 ? 100 * cpu / wall : 0)
         << ", \"max_rss_mib\": " << number(double(usage.ru_maxrss) / 1024) << "}\n";

    // Written aside and moved into place: a reader never sees half a file.
    const std::string partial = path + ".part";
    {
        // trunc overwrites any .part file left from an earlier write; a failed open or write makes
        // flush fail, and the function returns false.
        std::ofstream out(partial, std::ios::trunc);
        out << json.str();
        if (!out.flush())
            return false;
    }
    // The .part file sits in the same folder, so the rename replaces path in one step.
    return std::rename(partial.c_str(), path.c_str()) == 0;
}
