// The engine's media connection: the answer to the server's offer with our
// key and SSRCs, the ICE connection to the unit, remote streams by SSRC, and
// the statistics.
#include <algorithm>
#include <iostream>

#include "FilteredPort.h"
#include "MediaEngine.h"
#include "MediaHooks.h"
#include "MediaSdp.h"
#include "Retransmission.h"
#include "SdpSources.h"
#include "Vp8Payload.h"
#include "velto_media_statistics.h"

namespace velto_media {
namespace {

using velto_webrtc::rtc_ssrc;
using velto_platform::sdpAttribute;
using velto_platform::withSessionLines;

// onRtp hands packets of this payload type to the remote audio streams. It is the type WriteSdp
// puts on the audio section.
constexpr uint8_t kOpusPayloadType = 111;
// Sources the engine keeps, of every participant together: a participant
// announces a handful (camera, microphone, screen, resend streams); what a
// room announces beyond this is ignored.
constexpr size_t kMaxRemoteSources = 512;

// Only sources of these two kinds are kept as remote sources.
bool isMediaKind(const std::string& kind)
{
    return kind == "audio" || kind == "video";
}

// Two sources belong to one stream when label and kind match, whatever their SSRC. An audio and a
// video source labelled "cam" are therefore two streams.
bool sameRemoteStream(const rtc_ssrc& a, const rtc_ssrc& b)
{
    return a.streamLabel == b.streamLabel && a.kind == b.kind;
}

// The SSRC a source names; 0 when its text is no 32-bit number.
uint32_t ssrcOf(const std::string& text)
{
    // Ten digits at most keeps stoull from throwing. Signs and spaces fail the isdigit test.
    // "4294967295" is kept; "4294967296" also has ten digits but is caught below; "0" yields 0 as
    // well.
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return 0;
    const unsigned long long value = std::stoull(text);
    return value > 0xffffffffull ? 0 : static_cast<uint32_t>(value);
}

// The lines of an SDP text, without their line ends.
std::vector<std::string> sdpLines(const std::string& sdp)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // A last line without '\n' is still taken, and a trailing '\n' adds no empty line. For
    // example, "a\r\nb\r\n" gives "a" and "b".
    while (start < sdp.size()) {
        size_t end = sdp.find('\n', start);
        if (end == std::string::npos)
            end = sdp.size();
        std::string line = sdp.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The offer's candidates, "candidate:..." each; at most a few dozen are looked at.
std::vector<std::string> sdpCandidates(const std::string& sdp)
{
    std::vector<std::string> candidates;
    // Past 64 candidates the rest are dropped silently. The "a=" prefix is cut, so each candidate
    // starts with "candidate:".
    for (const std::string& line : sdpLines(sdp))
        if (line.compare(0, 12, "a=candidate:") == 0 && candidates.size() < 64)
            candidates.push_back(line.substr(2));
    return candidates;
}

}  // namespace

// Runs without mutex_. If restart fails, the held and found candidates are left as they were.
void MediaEngine::restartIce(const std::shared_ptr<IceAgent>& agent, const std::string& offer)
{
    if (!agent->restart()) {
        std::cerr << "velto_webrtc_media: the ICE agent did not start over" << std::endl;
        return;
    }
    {
        // Our candidates go again, after the new answer.
        std::lock_guard<std::mutex> lock(mutex_);
        // Every candidate found so far is queued again and waits for the next SetLocalDescription,
        // which releases heldCandidates_.
        candidatesMayGo_ = false;
        heldCandidates_ = localCandidates_;
    }
    // The credentials and candidates of the new offer are set outside mutex_, like the restart
    // itself.
    agent->setRemoteCredentials(sdpAttribute(offer, "ice-ufrag"), sdpAttribute(offer, "ice-pwd"));
    const std::vector<std::string> offered = sdpCandidates(offer);
    for (const std::string& candidate : offered)
        agent->addRemoteCandidate(candidate);
    // With no candidates offered, the agent is not told the list is complete, so AddIceCandidate
    // can still add some.
    if (!offered.empty())
        agent->remoteCandidatesDone();
}

// Called under mutex_ by SetRemoteDescription for a new session without a transport. The offer's
// candidates are joined by those AddIceCandidate queued before any agent existed. If the agent
// cannot start, ice_ and the queue stay untouched and *port stays as it was.
bool MediaEngine::startIceLocked(const std::string& offer, std::unique_ptr<PacketPort>* port)
{
    const std::vector<std::string> offered = sdpCandidates(offer);
    IceAgent::Settings settings;
    settings.controlling = true;
    settings.servers = iceServers_;
    // A peer on this machine is reached on loopback, which libnice leaves out.
    settings.loopback = std::any_of(offered.begin(), offered.end(), isLoopbackCandidate) ||
                        std::any_of(remoteCandidates_.begin(), remoteCandidates_.end(), isLoopbackCandidate);
    // The engine itself listens. onLocalCandidate, onPathSelected and onPathFailed arrive on the
    // agent's thread.
    std::shared_ptr<IceAgent> agent = IceAgent::start(settings, static_cast<IceListener*>(this));
    if (!agent)
        return false;
    agent->setRemoteCredentials(sdpAttribute(offer, "ice-ufrag"), sdpAttribute(offer, "ice-pwd"));
    for (const std::string& candidate : offered)
        if (!agent->addRemoteCandidate(candidate))
            std::cerr << "velto_webrtc_media: the offer's candidate \"" << escapedForLog(candidate)
                      << "\" left out" << std::endl;
    // Candidates queued earlier are added without logging those the agent refuses. The queue is
    // emptied after them.
    for (const std::string& candidate : remoteCandidates_)
        agent->addRemoteCandidate(candidate);
    remoteCandidates_.clear();
    // The offer names all of the peer's candidates: when they all fail, the
    // connection failed (later ones are still taken).
    if (!offered.empty())
        agent->remoteCandidatesDone();
    *port = agent->port();
    ice_ = std::move(agent);
    return true;
}

// Each list keeps at most 64 candidates. Beyond that a candidate is neither remembered for a
// restart nor held, though it is still announced when candidates may go.
void MediaEngine::onLocalCandidate(const std::string& candidate, const std::string& protocol)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (localCandidates_.size() < 64)
        localCandidates_.emplace_back(candidate, protocol);
    // Candidates are held from before the first answer and again after a restart, until
    // SetLocalDescription.
    if (!candidatesMayGo_) {
        if (heldCandidates_.size() < 64)
            heldCandidates_.emplace_back(candidate, protocol);
        return;
    }
    announceCandidateLocked(candidate, protocol);
}

void MediaEngine::announceCandidateLocked(const std::string& candidate, const std::string& protocol)
{
    // Before Init, after DeInit or without an agent, the candidate is simply not announced.
    if (!loop_ || !observer_ || !ice_)
        return;
    // The call is posted straight to the loop with the observer pointer and ufrag copied now, so
    // the observer runs on the event thread without mutex_. The media name "audio", the index 0
    // and "1" are fixed for every candidate.
    loop_->post([observer = observer_, candidate, protocol, ufrag = ice_->localUfrag()] {
        observer->OnIceCandidate("audio", candidate, 0, ufrag, "1", protocol);
    });
}

void MediaEngine::onPathSelected(const IcePath& path)
{
    noteIcePath(path.local, path.remote, path.transport);
    // What went before the path existed was lost: keyframe requests and
    // reports go now, and our pictures start again from a keyframe.
    std::shared_ptr<MediaTransport> transport;
    std::vector<std::shared_ptr<LocalVideoTrack>> videos;
    {
        std::lock_guard<std::mutex> lock(streamsMutex_);
        // Only streamsMutex_ is taken here, never mutex_. The transport is its copy in
        // feedbackTransport_.
        transport = feedbackTransport_;
        for (const auto& [ssrc, video] : sendingVideo_)
            videos.push_back(video);
    }
    // There is no transport before a keyed offer created one. The tracks are still asked for
    // keyframes.
    if (transport) {
        transport->reportSoon();
        transport->timersChanged();
    }
    for (const auto& video : videos)
        video->requestKeyframe();
}

void MediaEngine::onPathFailed()
{
    // The meeting's network-loss path takes it from here.
    emit([](velto_webrtc::velto_media_observer& observer) { observer.OnIceConnectionFailed(); });
}

// The caller holds mutex_. Each local track yields one source with cname_, its stream label and
// its track label; its retransmission SSRC follows as a second source with the same labels. For
// example, video track 1234 of "cam" with retransmission 5678 gives ssrc lines for 1234 and then
// 5678, both with "msid:cam" and that track's label.
std::string MediaEngine::answerLocked() const
{
    std::vector<velto_platform::SdpSource> sources;
    for (const auto& [label, stream] : localStreams_) {
        for (const Track& track : stream.tracks) {
            sources.push_back({track.kind, std::to_string(track.ssrc), cname_, label, track.label});
            // A retransmission stream is announced as its media stream is, right after it.
            const auto retransmission = retransmissionOf_.find(track.ssrc);
            if (retransmission != retransmissionOf_.end())
                sources.push_back({track.kind, std::to_string(retransmission->second), cname_, label, track.label});
        }
    }
    // cname_ also serves as the session id on the "o=" line.
    std::string sdp =
        withRetransmissionGroups(velto_platform::WriteSdp(cname_, sources), retransmissionPairsLocked());
    // ICE credentials are added only once an agent exists.
    if (ice_)
        sdp = withSessionLines(sdp, {"a=ice-ufrag:" + ice_->localUfrag(), "a=ice-pwd:" + ice_->localPassword()});
    // The crypto line goes in only when sendKey_ holds a full SRTP key, which a keyed offer's new
    // session creates. Before that the answer carries no key.
    return sendKey_.size() == SrtpSession::kKeyLength ? velto_platform::withCryptoLine(sdp, sendKey_.data()) : sdp;
}

int MediaEngine::CreateAnswer()
{
    // Returns -1 when no offer was stored. The answer is built under mutex_ and reaches the
    // observer on the event thread; if emit drops it, the call still returns 0.
    return journaled("CreateAnswer", {}, [&] {
        std::string answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (remoteOffer_.empty())
                return -1;
            answer = answerLocked();
        }
        emit([answer](velto_webrtc::velto_media_observer& observer) {
            std::string sdp = answer;
            observer.onAnswer("well", sdp);
        });
        return 0;
    });
}

std::shared_ptr<MediaTransport> MediaEngine::sendingTransport() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // answered_ is cleared by each new keyed offer, so senders get null between that offer and its
    // answer.
    return answered_ ? transport_ : nullptr;
}

int MediaEngine::SetLocalDescription(const std::string& sdp, const std::string& type)
{
    // The journal never holds a key.
    return journaled("SetLocalDescription", {velto_platform::withoutKeys(sdp), type}, [&] {
        // Only an answer is taken. Its text is not parsed: the engine acts on its own state and
        // only echoes the text to the observer.
        if (type != "answer" || sdp.empty())
            return -1;
        emit([sdp](velto_webrtc::velto_media_observer& observer) {
            std::string description = sdp;
            observer.onSetLocalSDP("well", description);
        });
        std::shared_ptr<MediaTransport> transport;
        std::vector<std::shared_ptr<LocalVideoTrack>> videos;
        // Each track's SSRC replaces the current one when none is set yet or the track is audio.
        // Video 10, audio 20, audio 30 gives 30; video 10, video 40 gives 10.
        uint32_t reportingSsrc = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // answered_ is set only when a transport exists, so sendingTransport stays null
            // without one.
            transport = transport_;
            if (transport)
                answered_ = true;
            if (ice_) {
                // The answer is on its way ahead of them: our candidates may follow.
                candidatesMayGo_ = true;
                // Announcing only posts to the loop, so it can happen under mutex_. Candidates the
                // announcement skips are cleared all the same.
                for (const auto& [candidate, protocol] : heldCandidates_)
                    announceCandidateLocked(candidate, protocol);
                heldCandidates_.clear();
            }
            for (const auto& [label, stream] : localStreams_) {
                for (const Track& track : stream.tracks) {
                    if (track.video)
                        videos.push_back(track.video);
                    // Reports go out from an audio SSRC when there is one.
                    if (reportingSsrc == 0 || track.kind == "audio")
                        reportingSsrc = track.ssrc;
                }
            }
        }
        // Without a transport (no keyed offer, or no ICE port), the answer still succeeds and
        // nothing is sent.
        if (!transport)
            return 0;
        // The answer is on its way: media may go over the pair the checks chose.
        if (reportingSsrc != 0)
            transport->setReportingSsrc(reportingSsrc);
        // Retransmissions are announced before the video tracks are handed the transport.
        announceRetransmissions(*transport);
        for (const auto& video : videos)
            video->setTransport(transport);
        // Now that sendingTransport returns the transport, the audio path is decided again.
        updateAudio();
        transport->reportSoon();
        return 0;
    });
}

bool MediaEngine::SetRemoteDescription(const std::string& sdp, const std::string& type)
{
    return journaled("SetRemoteDescription", {velto_platform::withoutKeys(sdp), type}, [&] {
        // Only offers are taken.
        if (type != "offer" || sdp.empty())
            return false;
        // Media goes only over a path our ICE agent checked with the peer:
        // an offer without the peer's credentials gets no connection at all.
        if (sdpAttribute(sdp, "ice-ufrag").empty() || sdpAttribute(sdp, "ice-pwd").empty()) {
            std::cerr << "velto_webrtc_media: the offer names no ICE credentials (a=ice-ufrag, a=ice-pwd); "
                         "it is refused"
                      << std::endl;
            return false;
        }
        std::vector<uint8_t> key;
        // An offer without a crypto line is stored and echoed, but it changes nothing about the
        // connection.
        const bool keyed = velto_platform::readCryptoLine(sdp, &key);
        std::shared_ptr<MediaTransport> transport;
        std::vector<uint8_t> sendKey;
        bool newSession = false;
        std::shared_ptr<IceAgent> restartAgent;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The offer is stored even when its key repeats or the engine is shut down.
            // GetRemoteOffer and CreateAnswer read it.
            remoteOffer_ = sdp;
            // The same offer again (a second stream's answer) keeps the
            // connection; a new key is a new join with a fresh key of ours.
            if (keyed && key != receiveKey_ && !shutDown_) {
                // A new session requires a readable key that differs from the last one and an
                // engine that is not shut down. The same key again leaves answered_, the keys and
                // the transport as they are.
                newSession = true;
                receiveKey_ = key;
                sendKey_.assign(SrtpSession::kKeyLength, 0);
                makeSrtpKey(sendKey_.data());
                sendKey = sendKey_;
                // Media stops going until SetLocalDescription accepts the answer to this offer.
                answered_ = false;
                // An existing transport is reused. Its agent is restarted below, after mutex_ is
                // released.
                if (transport_) {
                    // A new peer of the agent: checks anew (the agent's
                    // thread may wait for mutex_: not under it).
                    restartAgent = ice_;
                } else if (!transport_) {
                    // The agent chooses the path.
                    std::unique_ptr<PacketPort> port;
                    // A failed agent leaves port null. A good port is wrapped by filteredPort with
                    // the test packet filter.
                    if (startIceLocked(sdp, &port))
                        port = filteredPort(std::move(port), testPacketFilter());
                    if (port) {
                        transport_ =
                            std::make_shared<MediaTransport>(std::move(port), static_cast<TransportListener*>(this));
                        // streamsMutex_ is taken while mutex_ is held, in that order.
                        std::lock_guard<std::mutex> streams(streamsMutex_);
                        feedbackTransport_ = transport_;
                    } else {
                        std::cerr << "velto_webrtc_media: no UDP port for media" << std::endl;
                    }
                }
                transport = transport_;
            }
        }
        // The restart runs outside mutex_.
        if (restartAgent)
            restartIce(restartAgent, sdp);
        // Keys are set and the transport started outside mutex_. A reused transport also gets the
        // new pair of keys here.
        if (newSession && transport) {
            transport->setKeys(key.data(), sendKey.data());
            // The ICE port sends over the pair its checks select: this only lets media go.
            transport->setDestination(std::string(), 0);
            transport->start();
        }
        // The observer is told in every accepted case, even when the offer repeats or no transport
        // exists.
        emit([sdp](velto_webrtc::velto_media_observer& observer) {
            std::string description = sdp;
            observer.onSetRemoteSDP("well", description);
        });
        return true;
    }) != 0;
}

std::string MediaEngine::GetRemoteOffer()
{
    std::string offer;
    // The journal records -1 when no offer is stored. The caller then gets an empty string.
    journaled("GetRemoteOffer", {}, [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        offer = remoteOffer_;
        return offer.empty() ? -1 : 0;
    });
    return offer;
}

int MediaEngine::AddIceCandidate(const std::string& candidate)
{
    return journaled("AddIceCandidate", {candidate}, [&] {
        std::shared_ptr<IceAgent> agent;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            agent = ice_;
            // Before the offer it waits for the agent.
            if (!agent) {
                // Before any agent exists, up to 32 candidates shorter than 512 characters are
                // queued; anything more is refused with -1. startIceLocked empties the queue.
                if (remoteCandidates_.size() >= 32 || candidate.size() >= 512)
                    return -1;
                remoteCandidates_.push_back(candidate);
                return 0;
            }
        }
        // Once an agent exists, the candidate goes straight to it outside mutex_.
        return agent->addRemoteCandidate(candidate) ? 0 : -1;
    });
}

int MediaEngine::AddRemoteSources(const std::vector<rtc_ssrc>& sources)
{
    // Sources are filed under mutex_. Receive streams are made afterwards under streamsMutex_, and
    // observers are told last.
    return journaled("AddRemoteSources", {arg(static_cast<unsigned int>(sources.size()))}, [&] {
        std::vector<rtc_ssrc> arrived;  // the first source of each new stream
        std::vector<std::pair<uint32_t, std::shared_ptr<FrameFanout>>> videos;
        std::vector<uint32_t> voices;
        size_t ignored = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const rtc_ssrc& source : sources) {
                // Looked at first: beyond it, even the search for a known one is spared.
                if (remoteSources_.size() >= kMaxRemoteSources) {
                    // The cap is checked before validity, so invalid sources past it are counted
                    // too. With 510 kept and 5 new sources, 2 are filed and 3 are ignored.
                    ++ignored;
                    continue;
                }
                // An unknown kind, an empty label or an SSRC text already filed is skipped without
                // being counted.
                if (!isMediaKind(source.kind) || source.streamLabel.empty() ||
                    std::any_of(remoteSources_.begin(), remoteSources_.end(),
                                [&](const RemoteSource& known) { return known.source.ssrc == source.ssrc; }))
                    continue;
                // Only the first source of a stream not yet known is announced. Audio "cam" and
                // video "cam" are announced separately.
                if (std::none_of(remoteSources_.begin(), remoteSources_.end(),
                                 [&](const RemoteSource& known) { return sameRemoteStream(known.source, source); }))
                    arrived.push_back(source);
                // A source whose text is no number is still filed with SSRC 0, so
                // RemoveRemoteSources can match it. It gets no receive stream.
                const uint32_t ssrc = ssrcOf(source.ssrc);
                remoteSources_.push_back({source, ssrc});
                // After shutdown, sources are still filed but no streams are made.
                if (ssrc == 0 || shutDown_)
                    continue;
                // A video source gets its label's fanout, so every render of that label draws its
                // frames.
                if (source.kind == "video")
                    videos.emplace_back(ssrc, fanoutLocked(source.streamLabel));
                else
                    voices.push_back(ssrc);
            }
        }
        if (ignored > 0)
            std::cerr << "velto_webrtc_media: " << ignored << " remote sources ignored beyond " << kMaxRemoteSources
                      << std::endl;
        // Pairing comes before the streams are made, so the check below knows the retransmission
        // SSRCs. Those get no stream of their own and reach their media stream through
        // onRetransmission.
        pairRemoteRetransmissions();
        std::shared_ptr<MediaTransport> feedback;
        for (const auto& [ssrc, fanout] : videos) {
            if (isRemoteRetransmission(ssrc))
                continue;  // its packets go to the stream they belong to
            // The engine is the stream's feedback sender for NACKs and PLIs. The shared decoder
            // pool decodes it.
            auto stream = std::make_shared<RemoteVideoStream>(ssrc, fanout, static_cast<FeedbackSender*>(this),
                                                              decoders_, newReceiveCounters(ssrc, true));
            std::lock_guard<std::mutex> lock(streamsMutex_);
            remoteVideo_[ssrc] = std::move(stream);
            feedback = feedbackTransport_;
        }
        // A new stream asks for its first keyframe at once, not at the next report.
        if (feedback)
            feedback->timersChanged();
        // An audio stream goes both into remoteAudio_ for onRtp and into the playout mixer.
        for (uint32_t ssrc : voices) {
            auto stream = std::make_shared<RemoteAudioStream>(ssrc, newReceiveCounters(ssrc, false));
            {
                std::lock_guard<std::mutex> lock(streamsMutex_);
                remoteAudio_[ssrc] = stream;
            }
            playout_.addStream(stream);
        }
        // New streams are announced only after their media is in place.
        for (const rtc_ssrc& source : arrived) {
            emit([kind = source.kind, label = source.streamLabel](velto_webrtc::velto_media_observer& observer) {
                std::string streamLabel = label;
                observer.onAddStream(kind, streamLabel);
            });
        }
        return 0;
    });
}

int MediaEngine::RemoveRemoteSources(const std::vector<rtc_ssrc>& sources)
{
    // Sources are dropped under mutex_. Streams are torn down afterwards under streamsMutex_, and
    // observers are told last.
    return journaled("RemoveRemoteSources", {arg(static_cast<unsigned int>(sources.size()))}, [&] {
        std::vector<rtc_ssrc> ended;  // streams whose last source went
        std::vector<uint32_t> gone;
        std::shared_ptr<MediaTransport> transport;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            transport = transport_;
            for (const rtc_ssrc& source : sources) {
                // Sources are matched by SSRC text, as AddRemoteSources files them. Unknown ones
                // are skipped.
                const auto known = std::find_if(remoteSources_.begin(), remoteSources_.end(),
                                                [&](const RemoteSource& s) { return s.source.ssrc == source.ssrc; });
                if (known == remoteSources_.end())
                    continue;
                const RemoteSource removed = *known;
                remoteSources_.erase(known);
                // A source filed with SSRC 0 never had a receive stream to tear down.
                if (removed.ssrc != 0)
                    gone.push_back(removed.ssrc);
                // A stream ends when no remaining source shares its label and kind. Removing video
                // 222 of "cam" ends the "cam" video stream even while its audio stays.
                if (std::none_of(remoteSources_.begin(), remoteSources_.end(),
                                 [&](const RemoteSource& s) { return sameRemoteStream(s.source, removed.source); }))
                    ended.push_back(removed.source);
            }
            // A stream that is gone and drawn nowhere keeps no fanout: a room
            // that announces ever new streams does not make the engine grow.
            for (const rtc_ssrc& source : ended) {
                const std::string& label = source.streamLabel;
                // The fanout stays when liveLocked holds for the label or any render still draws
                // it.
                if (!liveLocked(label) && std::none_of(renders_.begin(), renders_.end(), [&](const auto& render) {
                        return render.second.label == label;
                    }))
                    fanouts_.erase(label);
            }
        }
        // Pairing is redone, so a removed retransmission SSRC stops being mapped.
        pairRemoteRetransmissions();
        for (uint32_t ssrc : gone) {
            std::shared_ptr<RemoteVideoStream> video;
            {
                std::lock_guard<std::mutex> lock(streamsMutex_);
                const auto it = remoteVideo_.find(ssrc);
                if (it != remoteVideo_.end()) {
                    video = it->second;
                    remoteVideo_.erase(it);
                }
                remoteAudio_.erase(ssrc);
            }
            // stop is called outside streamsMutex_.
            if (video)
                video->stop();  // its renders go black
            // An SSRC is taken out of the mixer and the transport whatever its kind.
            playout_.removeStream(ssrc);
            if (transport)
                transport->forgetReceived(ssrc);
        }
        for (const rtc_ssrc& source : ended) {
            emit([kind = source.kind, label = source.streamLabel](velto_webrtc::velto_media_observer& observer) {
                observer.onRemoveStream(kind, label);
            });
        }
        return 0;
    });
}

void MediaEngine::onRtp(const rtp::RtpHeader& header, const uint8_t* payload, size_t size, int64_t nowMs)
{
    // Resends are recognised by payload type and go through the retransmission pairing instead of
    // the stream maps.
    if (header.payloadType == kVp8RtxPayloadType) {
        onRetransmission(header, payload, size, nowMs);
        return;
    }
    std::shared_ptr<RemoteVideoStream> video;
    std::shared_ptr<RemoteAudioStream> audio;
    {
        std::lock_guard<std::mutex> lock(streamsMutex_);
        // The payload type selects the map. A packet whose SSRC is unknown, or belongs to the
        // other kind, or whose type is neither VP8 nor Opus, is dropped.
        if (header.payloadType == rtp::kVp8PayloadType) {
            const auto it = remoteVideo_.find(header.ssrc);
            if (it != remoteVideo_.end())
                video = it->second;
        } else if (header.payloadType == kOpusPayloadType) {
            const auto it = remoteAudio_.find(header.ssrc);
            if (it != remoteAudio_.end())
                audio = it->second;
        }
    }
    // The stream is called outside streamsMutex_. An audio stream gets only the sequence number
    // and payload.
    if (video)
        video->onPacket(header, payload, size, nowMs);
    else if (audio)
        audio->onPacket(header.sequence, payload, size);
}

// On the network thread. A request for an SSRC that is not one of our sending video tracks is
// ignored.
void MediaEngine::onKeyframeRequest(uint32_t ssrc)
{
    std::shared_ptr<LocalVideoTrack> track;
    {
        std::lock_guard<std::mutex> lock(streamsMutex_);
        const auto it = sendingVideo_.find(ssrc);
        if (it != sendingVideo_.end())
            track = it->second;
    }
    if (track)
        track->requestKeyframe();
}

void MediaEngine::onReceptionReport(uint32_t reporter, const rtp::ReportBlock& block, int64_t nowMs)
{
    std::shared_ptr<LocalVideoTrack> track;
    {
        std::lock_guard<std::mutex> lock(streamsMutex_);
        // block.ssrc names our stream that was reported on; reporter is the SSRC that sent the
        // report.
        const auto it = sendingVideo_.find(block.ssrc);
        if (it != sendingVideo_.end())
            track = it->second;
    }
    if (track)
        track->onLossReport(reporter, block.fractionLost, nowMs);
}

// Returns the earliest positive due time among the video streams, or 0 when none has one. Dues 0,
// 120 and 80 give 80.
int64_t MediaEngine::onTimer(int64_t nowMs)
{
    std::vector<std::shared_ptr<RemoteVideoStream>> videos;
    {
        std::lock_guard<std::mutex> lock(streamsMutex_);
        for (const auto& [ssrc, video] : remoteVideo_)
            videos.push_back(video);
    }
    int64_t next = 0;
    for (const auto& video : videos) {
        const int64_t due = video->onTimer(nowMs);
        if (due > 0 && (next == 0 || due < next))
            next = due;
    }
    return next;
}

// The sender SSRC is the transport's reporting SSRC. Before the answer sets one, the NACK is
// dropped.
void MediaEngine::sendNack(uint32_t mediaSsrc, const std::vector<uint16_t>& sequences)
{
    std::shared_ptr<MediaTransport> transport;
    {
        std::lock_guard<std::mutex> lock(streamsMutex_);
        transport = feedbackTransport_;
    }
    if (transport && transport->reportingSsrc() != 0)
        transport->sendNack(transport->reportingSsrc(), mediaSsrc, sequences);
}

bool MediaEngine::sendPli(uint32_t mediaSsrc)
{
    std::shared_ptr<MediaTransport> transport;
    {
        std::lock_guard<std::mutex> lock(streamsMutex_);
        transport = feedbackTransport_;
    }
    // Until the answer names our SSRCs there is none to ask from.
    return transport && transport->reportingSsrc() != 0 &&
           transport->sendPli(transport->reportingSsrc(), mediaSsrc);
}

// Figures are gathered under mutex_, the transport's statistics included, then delivered to the
// observer on the event thread. The call returns 0 even with no transport, in which case every
// figure is 0.
int MediaEngine::GetStats()
{
    return journaled("GetStats", {}, [&] {
        velto_webrtc::rtc_stat_info stats;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const TransportStats measured = transport_ ? transport_->stats() : TransportStats();
            // Returns the kbps of the first measured stream with this SSRC and direction, or 0
            // when none was measured.
            const auto kbpsOf = [&](uint32_t ssrc, bool sent) {
                for (const TransportStats::Stream& s : measured.streams)
                    if (s.ssrc == ssrc && s.sent == sent)
                        return s.kbps;
                return 0;
            };
            int audioSend = 0, videoSend = 0, audioRecv = 0, videoRecv = 0, loss = 0;
            for (const auto& [label, stream] : localStreams_) {
                for (const Track& track : stream.tracks) {
                    // Each local track also gets its own entry with its kbps as text.
                    const int kbps = kbpsOf(track.ssrc, true);
                    (track.kind == "audio" ? audioSend : videoSend) += kbps;
                    stats.media.push_back({track.label, track.kind, std::to_string(kbps)});
                }
            }
            // Every remote source adds to its kind's receive total, retransmission sources
            // included.
            for (const RemoteSource& remote : remoteSources_)
                (remote.source.kind == "audio" ? audioRecv : videoRecv) += kbpsOf(remote.ssrc, false);
            // The loss of what this participant receives, in percent: the
            // worst of its streams over the last report interval.
            for (const TransportStats::Stream& s : measured.streams)
                if (!s.sent)
                    loss = std::max(loss, s.lossPercent);
            // Totals are handed over as decimal text.
            stats.audioSendBitrate = std::to_string(audioSend);
            stats.audioRecvBitrate = std::to_string(audioRecv);
            stats.videoSendBitrate = std::to_string(videoSend);
            stats.videoRecvBitrate = std::to_string(videoRecv);
            stats.packetLoss = std::to_string(loss);
        }
        emit([stats](velto_webrtc::velto_media_observer& observer) {
            velto_webrtc::rtc_stat_info copy = stats;
            observer.OnStats(copy);
        });
        return 0;
    });
}

}  // namespace velto_media
