/*
 * Counts, under each stream's own mutex, what a received stream gets, loses, recovers, requests
 * and draws, and what a sent video stream takes, sends and answers. One registry, reached through
 * kept(), holds a keep switch, the counters made while it was on, and the last ICE path noted.
 * newReceiveCounters and newSendCounters always return fresh counters but list them only while
 * keeping is on, so counters made before it was switched on never appear. receiveStatistics and
 * sendStatistics copy the list under the registry lock, then read each stream's figures under that
 * stream's lock.
 */
#include "velto_media_statistics.h"

#include <algorithm>
#include <chrono>

namespace velto_media {
namespace {

// Only differences of these values are used (stream length, freezes), so the steady clock's epoch
// does not matter.
int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Kept {
    std::mutex mutex;
    bool keep = false;
    std::vector<std::shared_ptr<ReceiveCounters>> streams;
    std::vector<std::shared_ptr<SendCounters>> sent;
    IcePathStatistics path;
};

Kept& kept()
{
    // A function-local static: built on first use, and its initialisation is thread-safe in C++11
    // and later.
    static Kept instance;
    return instance;
}

}  // namespace

ReceiveCounters::ReceiveCounters(uint32_t ssrc, bool video)
{
    counts_.ssrc = ssrc;
    counts_.video = video;
}

void ReceiveCounters::onPacket(uint16_t sequence)
{
    const int64_t now = nowUs();
    std::lock_guard<std::mutex> lock(mutex_);
    if (packets_ == 0) {
        firstPacketUs_ = now;
        firstSequence_ = highestSequence_ = lastSequence_ = sequence;
    } else {
        // Adds the signed 16-bit step from the last sequence, which unwraps it. For example,
        // lastSequence_ 65535 and sequence 0 give a step of 1, so the result is 65536; a step over
        // 32767 counts as going back.
        lastSequence_ += static_cast<int16_t>(static_cast<uint16_t>(sequence - static_cast<uint16_t>(lastSequence_)));
        // A reordered packet older than the first counts as the new first.
        firstSequence_ = std::min(firstSequence_, lastSequence_);
        highestSequence_ = std::max(highestSequence_, lastSequence_);
    }
    lastPacketUs_ = now;
    ++packets_;
    // The span from the lowest to the highest sequence seen, minus what arrived, floored at 0
    // because duplicates can outnumber the span. For example, first 100, highest 109 and 8 packets
    // give 2 lost.
    const int64_t expected = highestSequence_ - firstSequence_ + 1;
    counts_.packetsLost = expected > static_cast<int64_t>(packets_) ? uint64_t(expected) - packets_ : 0;
}

void ReceiveCounters::onPacketRecovered()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.packetsRecovered;
}

void ReceiveCounters::onNackSent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.nacksSent;
}

void ReceiveCounters::onPliSent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The post-increment means only the first PLI records how many packets had come.
    if (counts_.plisSent++ == 0)
        counts_.packetsBeforeFirstPli = static_cast<int64_t>(packets_);
}

void ReceiveCounters::onKeyframeStart()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Set once, while the field is still negative, by the first keyframe's start.
    if (counts_.plisBeforeFirstKeyframe < 0)
        counts_.plisBeforeFirstKeyframe = counts_.plisSent;
}

void ReceiveCounters::onFrameDrawn(bool keyframe)
{
    const int64_t now = nowUs();
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.framesDecoded;
    if (keyframe)
        ++counts_.keyframes;
    // The gap between two drawn frames, truncated to milliseconds; the first drawn frame records
    // no gap.
    if (lastDrawnUs_ >= 0)
        counts_.longestFreezeMs = std::max(counts_.longestFreezeMs, (now - lastDrawnUs_) / 1000);
    lastDrawnUs_ = now;
}

void ReceiveCounters::onAudioFrame(AudioFrame frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    switch (frame) {
    case AudioFrame::Decoded:
        ++counts_.framesDecoded;
        break;
    // A frame rebuilt from FEC counts as decoded and as one recovered packet.
    case AudioFrame::FromFec:
        ++counts_.framesDecoded;
        ++counts_.framesFromFec;
        ++counts_.packetsRecovered;
        break;
    case AudioFrame::Concealed:
        ++counts_.framesConcealed;
        break;
    }
}

ReceivedStreamStatistics ReceiveCounters::statistics() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReceivedStreamStatistics copy = counts_;
    // The time from the first packet to the last, 0 before any.
    copy.seconds = packets_ > 0 ? double(lastPacketUs_ - firstPacketUs_) / 1e6 : 0;
    return copy;
}

SendCounters::SendCounters(uint32_t ssrc, bool screen)
{
    counts_.ssrc = ssrc;
    counts_.screen = screen;
}

void SendCounters::onPicture(bool changed, bool thinned, bool sent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.picturesTaken;
    // Each bool adds 0 or 1.
    counts_.picturesChanged += changed;
    counts_.picturesSent += sent;
    counts_.changedPicturesSent += changed && sent;
    counts_.changedPicturesThinned += changed && thinned;
}

void SendCounters::onKeyframeRequest()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.keyframeRequests;
}

void SendCounters::onReport(uint8_t fractionLost)
{
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.lossReports += fractionLost > 0;
}

void SendCounters::onKeyframeSent(int64_t waited)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.keyframesSent;
    counts_.mostPicturesBeforeKeyframe = std::max(counts_.mostPicturesBeforeKeyframe, waited);
}

SentVideoStatistics SendCounters::statistics() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

void keepReceiveStatistics(bool keep)
{
    std::lock_guard<std::mutex> lock(kept().mutex);
    kept().keep = keep;
}

namespace {

// Counters are kept only while a test or the peer asked for them.
template <typename Counters>
std::shared_ptr<Counters> keptCounters(std::vector<std::shared_ptr<Counters>>& list, uint32_t ssrc, bool flag)
{
    auto counters = std::make_shared<Counters>(ssrc, flag);
    std::lock_guard<std::mutex> lock(kept().mutex);
    // The counters are returned either way; only their listing depends on the switch.
    if (kept().keep)
        list.push_back(counters);
    return counters;
}

// Read outside the list's lock: a stream's own lock guards its figures.
template <typename Counters>
auto snapshot(const std::vector<std::shared_ptr<Counters>>& list)
{
    std::vector<std::shared_ptr<Counters>> streams;
    {
        std::lock_guard<std::mutex> lock(kept().mutex);
        // Only the pointers are copied under the registry lock, so that lock is never held while a
        // stream's own lock is taken.
        streams = list;
    }
    std::vector<decltype(streams.front()->statistics())> all;
    for (const auto& stream : streams)
        all.push_back(stream->statistics());
    return all;
}

}  // namespace

std::shared_ptr<ReceiveCounters> newReceiveCounters(uint32_t ssrc, bool video)
{
    return keptCounters(kept().streams, ssrc, video);
}

std::vector<ReceivedStreamStatistics> receiveStatistics() { return snapshot(kept().streams); }

std::shared_ptr<SendCounters> newSendCounters(uint32_t ssrc, bool screen)
{
    return keptCounters(kept().sent, ssrc, screen);
}

std::vector<SentVideoStatistics> sendStatistics() { return snapshot(kept().sent); }

void noteIcePath(const std::string& local, const std::string& remote, const std::string& transport)
{
    std::lock_guard<std::mutex> lock(kept().mutex);
    // The path is recorded only while keeping is on; otherwise the earlier one stays.
    if (kept().keep)
        kept().path = {local, remote, transport};
}

IcePathStatistics icePathStatistics()
{
    std::lock_guard<std::mutex> lock(kept().mutex);
    return kept().path;
}

}  // namespace velto_media
