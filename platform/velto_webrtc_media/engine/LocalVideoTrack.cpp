/*
 * Takes pictures from a video source and, on a thread of its own (run), shows each one to the
 * local renders. When a transport is set, it also encodes the picture as VP8 and sends it as RTP
 * packets. The source's callback only stores the newest picture in pending_ and wakes the thread,
 * so an untaken picture is replaced by a later one. While disabled, the source is stopped and the
 * thread makes a black picture every kBlackInterval instead. The rate controller's target, moved
 * by setBitrate, setFormat and loss reports, sets the encoder's bitrate and frame rate, and
 * thinner_ drops pictures to that rate. mutex_ guards what the thread shares with callers; the
 * thread releases it while encoding and sending.
 */
#include "LocalVideoTrack.h"

#include <algorithm>
#include <random>

#include "MediaTransport.h"
#include "VideoConvert.h"
#include "Vp8Payload.h"

namespace velto_media {
namespace {

// While disabled, the thread makes a black picture at most this often.
constexpr auto kBlackInterval = std::chrono::seconds(1);
// A still picture goes again this often.
constexpr auto kStillInterval = std::chrono::seconds(1);
// After a change, a still picture is sharpened this long at most, until the
// encoder's quantizer (0..63) comes down to this.
constexpr auto kRefineTime = std::chrono::seconds(3);
constexpr int kSharpQuantizer = 20;

// A steady-clock reading has an arbitrary zero, so these values are compared or turned into RTP
// timestamps, never shown as wall time.
int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

LocalVideoTrack::LocalVideoTrack(const Settings& settings, std::unique_ptr<VideoSource> source,
                                 std::shared_ptr<FrameFanout> renders)
    : settings_(settings),
      source_(std::move(source)),
      renders_(std::move(renders)),
      encoder_(settings.screen),
      rate_(settings.bitrateKbps, settings.fps, settings.screen),
      sendingFps_(settings.fps),
      counters_(newSendCounters(settings.ssrc, settings.screen))
{
    encoder_.setBitrate(settings_.bitrateKbps);
    encoder_.setFrameRate(settings_.fps);
    // The RTP timestamp starts at a random offset. The picture id is kept to 15 bits (0..32767).
    std::random_device random;
    timestampOffset_ = random();
    pictureId_ = static_cast<uint16_t>(random() & 0x7fff);
}

LocalVideoTrack::~LocalVideoTrack()
{
    stop();
}

int LocalVideoTrack::startSource()
{
    // Runs on the source's thread. It drops pictures while disabled or stopping, and otherwise
    // overwrites any picture still waiting.
    return source_->start([this](VideoFramePtr frame) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!enabled_ || stopping_)
                return;
            pending_ = std::move(frame);
        }
        wake_.notify_one();
    });
}

int LocalVideoTrack::start()
{
    if (!source_)
        return -1;
    // A failing source returns its own code, and no thread is started.
    const int started = startSource();
    if (started != 0)
        return started;
    thread_ = std::thread([this] { run(); });
    return 0;
}

void LocalVideoTrack::stop()
{
    // The source is stopped first so that no more pictures arrive. stopping_ is set only once, and
    // the join waits for run() to deliver its last black picture.
    if (source_)
        source_->stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void LocalVideoTrack::setEnabled(bool enabled)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (enabled_ == enabled || stopping_)
            return;
    }
    // source_->stop() is called without mutex_ held, because the source's callback takes mutex_.
    // nextBlack_ = now makes the first black picture go at once.
    if (!enabled) {
        // The camera goes off while muted.
        source_->stop();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            enabled_ = false;
            pending_.reset();
            nextBlack_ = std::chrono::steady_clock::now();
        }
        wake_.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        enabled_ = true;
    }
    // The first picture after the camera is enabled again is asked to be a keyframe. The source's
    // start result is not checked here.
    encoder_.requestKeyframe();
    startSource();
}

bool LocalVideoTrack::enabled() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}

void LocalVideoTrack::setTransport(std::shared_ptr<MediaTransport> transport)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        transport_ = std::move(transport);
    }
    // A new connection starts with a keyframe, sent at once.
    encoder_.requestKeyframe();
}

void LocalVideoTrack::setFormat(int width, int height, int fps)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        settings_.width = width;
        settings_.height = height;
        settings_.fps = fps;
        rate_.setFrameRate(fps);
        applyRateLocked();
    }
    // The source learns the new format outside the lock, after the rate controller has been
    // updated.
    source_->setFormat(width, height, fps);
}

void LocalVideoTrack::setBitrate(int kbps)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rate_.setMaximum(kbps);
    applyRateLocked();
}

void LocalVideoTrack::requestKeyframe()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first outstanding request is recorded, as the count of counted pictures taken
        // so far; later requests before the keyframe keep it.
        if (keyframeAskedAt_ < 0)
            keyframeAskedAt_ = static_cast<int64_t>(taken_);
    }
    counters_->onKeyframeRequest();
    encoder_.requestKeyframe();
}

void LocalVideoTrack::onLossReport(uint32_t reporter, uint8_t fractionLost, int64_t nowMs)
{
    counters_->onReport(fractionLost);
    std::lock_guard<std::mutex> lock(mutex_);
    rate_.onReport(reporter, fractionLost, nowMs);
    applyRateLocked();
}

// Must be called with mutex_ held. sendingFps_ is the rate that thinner_ works toward in run().
void LocalVideoTrack::applyRateLocked()
{
    const RateController::Target target = rate_.target();
    encoder_.setBitrate(target.kbps);
    encoder_.setFrameRate(target.fps);
    sendingFps_ = target.fps;
}

// Before any picture has been processed, the configured size is reported.
void LocalVideoTrack::size(int* width, int* height) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    *width = sentWidth_ > 0 ? sentWidth_ : settings_.width;
    *height = sentHeight_ > 0 ? sentHeight_ : settings_.height;
}

VideoFramePtr LocalVideoTrack::fitted(const VideoFramePtr& frame) const
{
    int boxWidth = 0;
    int boxHeight = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Screen shares fit 1920x1080 and cameras fit their configured size. For example, a
        // 3840x1600 screen gets scale min(0.5, 0.675) = 0.5, which gives 1920x800. Each side is at
        // least 2.
        boxWidth = settings_.screen ? 1920 : settings_.width;
        boxHeight = settings_.screen ? 1080 : settings_.height;
    }
    if (frame->width <= boxWidth && frame->height <= boxHeight)
        return frame;
    // Scaled down to fit the box, its shape kept.
    const double scale = std::min(double(boxWidth) / frame->width, double(boxHeight) / frame->height);
    return scaleFrame(frame, std::max(2, int(frame->width * scale)), std::max(2, int(frame->height * scale)));
}

void LocalVideoTrack::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const auto ready = [&] {
            return stopping_ || pending_ || (!enabled_ && std::chrono::steady_clock::now() >= nextBlack_);
        };
        // Enabled, it waits for a picture or stop. Disabled, it also wakes at nextBlack_ to make a
        // black picture.
        if (enabled_)
            wake_.wait(lock, ready);
        else
            wake_.wait_until(lock, nextBlack_, ready);
        if (stopping_)
            break;
        VideoFramePtr frame = std::move(pending_);
        pending_.reset();
        if (!enabled_) {
            // The black picture takes the last sent size, or else the configured size rounded down
            // to even, with at least 2 on each side.
            const int width = sentWidth_ > 0 ? sentWidth_ : settings_.width & ~1;
            const int height = sentHeight_ > 0 ? sentHeight_ : settings_.height & ~1;
            auto black = VideoFrame::black(std::max(2, width), std::max(2, height));
            black->captureUs = nowUs();
            frame = std::move(black);
            nextBlack_ = std::chrono::steady_clock::now() + kBlackInterval;
        }
        // The wait can end without a picture, for example at nextBlack_ just after the camera was
        // enabled again.
        if (!frame)
            continue;
        // Only pictures of an enabled camera with a transport are numbered (from 1) and counted;
        // the others get index 0.
        const bool counted = enabled_ && transport_;
        const uint64_t index = counted ? ++taken_ : 0;
        // A black picture of a muted camera always goes.
        bool send = !enabled_ || thinner_.next(sendingFps_, settings_.fps);
        const bool thinned = !send;
        if (enabled_) {
            const auto now = std::chrono::steady_clock::now();
            // An unchanged picture that survives thinning is sent only when stillPictureWanted
            // says so.
            if (frame->unchanged && send)
                send = stillPictureWanted(now);
            if (send)
                lastSent_ = now;
        }
        // The transport is copied while the lock is held, so it stays alive through process()
        // after setTransport replaces it. Encoding runs unlocked.
        const std::shared_ptr<MediaTransport> transport = send ? transport_ : nullptr;
        lock.unlock();
        const bool sent = process(frame, transport, index);
        if (counted)
            counters_->onPicture(!frame->unchanged, thinned, sent);
        lock.lock();
    }
    lock.unlock();
    renders_->deliverBlack();
}

bool LocalVideoTrack::stillPictureWanted(std::chrono::steady_clock::time_point now) const
{
    // It is true when a keyframe is pending, when kStillInterval has passed since the last send,
    // or while a picture is still being sharpened within its refine window.
    return encoder_.keyframeWanted() || now - lastSent_ >= kStillInterval ||
           (refining_ && now < refineUntil_);
}

bool LocalVideoTrack::process(const VideoFramePtr& captured, const std::shared_ptr<MediaTransport>& transport,
                              uint64_t index)
{
    const VideoFramePtr frame = fitted(captured);
    renders_->deliver(*frame);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sentWidth_ = frame->width;
        sentHeight_ = frame->height;
    }
    if (!transport)
        return false;
    // Times go onto the 90 kHz RTP clock: 1,000,000 us * 9 / 100 = 90,000 ticks. The sum wraps
    // modulo 2^32.
    const int64_t captureUs = frame->captureUs != 0 ? frame->captureUs : nowUs();
    const uint32_t timestamp = timestampOffset_ + static_cast<uint32_t>(captureUs * 9 / 100);
    EncodedFrame encoded;
    // When encoding fails, nothing is sent and the picture does not count as sent.
    if (!encoder_.encode(*frame, timestamp, &encoded))
        return false;
    if (encoded.keyframe) {
        // The request it answers waited for the pictures taken after it and before this one.
        int64_t waited = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (keyframeAskedAt_ >= 0) {
                // For example, a request made when taken_ was 10, answered by picture 13, gives 13
                // - 10 - 1 = 2 waiting pictures (11 and 12).
                waited = std::max<int64_t>(0, static_cast<int64_t>(index) - keyframeAskedAt_ - 1);
                keyframeAskedAt_ = -1;
            }
        }
        counters_->onKeyframeSent(waited);
    }
    // A new picture (or a whole one again) starts coarse and is sharpened by
    // the frames after it; a picture sent only to keep the stream going
    // starts nothing.
    const bool fresh = !frame->unchanged || encoded.keyframe;
    if (fresh)
        refineUntil_ = std::chrono::steady_clock::now() + kRefineTime;
    // Sharpening stops once a frame encodes at quantizer 20 or below. A fresh picture at quantizer
    // 40 keeps refining_ set, with refineUntil_ limiting it to kRefineTime.
    refining_ = (refining_ || fresh) && encoder_.lastQuantizer() > kSharpQuantizer;
    const auto packets = rtp::packetizeVp8(encoded.data.data(), encoded.data.size(), pictureId_);
    // The picture id wraps from 32767 back to 0.
    pictureId_ = static_cast<uint16_t>((pictureId_ + 1) & 0x7fff);
    // All packets of a picture share its timestamp, and only the last one carries the marker.
    for (size_t i = 0; i < packets.size(); ++i)
        transport->sendRtp(settings_.ssrc, rtp::kVp8PayloadType, timestamp, i + 1 == packets.size(),
                           packets[i].data(), packets[i].size());
    return true;
}

}  // namespace velto_media
