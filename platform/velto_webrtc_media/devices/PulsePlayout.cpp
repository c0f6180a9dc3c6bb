// The speaker: a playback stream topped up in 20 ms steps on a connection of
// its own. The write callback asks the source for whole blocks and writes
// what the server asks for; the rest of a block waits for the next request.
//
// The buffer starts short (kPlayoutStartBufferMs). A busy machine runs the
// connection's thread late, and when the buffer runs dry the user hears a
// gap: on each underrun the buffer grows by a step, up to a cap, so that the
// next late turn is covered. It never shrinks while the stream runs.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "PulseStream.h"

namespace velto_media {

namespace {

constexpr int kBufferStepMs = 20;
constexpr uint32_t kBytesPerMs = kAudioSampleRate / 1000 * sizeof(int16_t);

// The whole buffer is `bufferMs`; the server asks for more whenever a block
// has been played. It keeps about half of what is beyond two blocks in the
// sink and the rest in the stream (PA_STREAM_ADJUST_LATENCY).
pa_buffer_attr bufferAttributes(int bufferMs)
{
    pa_buffer_attr attributes;
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(bufferMs) * kBytesPerMs;
    attributes.minreq = kAudioBlockBytes;
    attributes.prebuf = uint32_t(-1);
    attributes.fragsize = uint32_t(-1);
    return attributes;
}

class PulsePlayout final : public AudioPlayout {
public:
    explicit PulsePlayout(std::string deviceId) : deviceId_(std::move(deviceId)) {}
    ~PulsePlayout() override { stop(); }

    int start(AudioPlayoutSource source) override
    {
        stop();
        auto connection = std::make_unique<PulseConnection>();
        if (!connection->connect("velto speaker", kPulseTimeout))
            return -1;
        PulseLock lock(*connection);
        stream_ = newAudioStream(*connection, "speaker");
        if (!stream_)
            return -1;
        source_ = std::move(source);
        block_.assign(kAudioBlockSamples, 0);
        blockUsed_ = kAudioBlockSamples;
        targetMs_ = bufferMs_ = kPlayoutStartBufferMs;
        const pa_buffer_attr attributes = bufferAttributes(targetMs_);
        pa_stream_set_write_callback(stream_, writable, this);
        pa_stream_set_underflow_callback(stream_, underflowed, this);
        if (pa_stream_connect_playback(stream_, deviceId_.empty() ? nullptr : deviceId_.c_str(), &attributes,
                                       PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0 ||
            !waitUntilReady(*connection, stream_)) {
            closeStream(stream_);
            stream_ = nullptr;
            return -2;
        }
        connection_ = std::move(connection);
        return 0;
    }

    void stop() override
    {
        if (!connection_)
            return;
        closeStreamAndConnection(connection_, stream_);
        source_ = nullptr;
    }

    void setVolume(double gain) override { gain_ = float(std::clamp(gain, 0.0, 1.0)); }

    int bufferMs() const override { return bufferMs_; }

private:
    // The stream ran dry: a longer buffer for what follows.
    static void underflowed(pa_stream* stream, void* userdata)
    {
        auto self = static_cast<PulsePlayout*>(userdata);
        if (self->targetMs_ >= kPlayoutMostBufferMs)
            return;
        self->targetMs_ = std::min(self->targetMs_ + kBufferStepMs, kPlayoutMostBufferMs);
        const pa_buffer_attr attributes = bufferAttributes(self->targetMs_);
        if (pa_operation* operation = pa_stream_set_buffer_attr(stream, &attributes, regranted, self))
            pa_operation_unref(operation);
    }

    // Closing the stream cancels the operation: this never runs after stop().
    static void regranted(pa_stream*, int success, void* userdata)
    {
        auto self = static_cast<PulsePlayout*>(userdata);
        if (success)
            self->bufferMs_ = self->targetMs_;
    }

    static void writable(pa_stream* stream, size_t bytes, void* userdata)
    {
        auto self = static_cast<PulsePlayout*>(userdata);
        void* buffer = nullptr;
        std::vector<int16_t> ownBuffer;  // when the server lends none, it copies from ours
        if (pa_stream_begin_write(stream, &buffer, &bytes) < 0 || !buffer) {
            ownBuffer.resize(bytes / sizeof(int16_t));
            buffer = ownBuffer.data();
        }
        auto out = static_cast<int16_t*>(buffer);
        size_t wanted = bytes / sizeof(int16_t);
        for (size_t written = 0; written < wanted;) {
            if (self->blockUsed_ == self->block_.size()) {
                self->nextBlock();
                self->blockUsed_ = 0;
            }
            size_t n = std::min(wanted - written, self->block_.size() - self->blockUsed_);
            std::memcpy(out + written, self->block_.data() + self->blockUsed_, n * sizeof(int16_t));
            written += n;
            self->blockUsed_ += n;
        }
        pa_stream_write(stream, buffer, wanted * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE);
    }

    void nextBlock()
    {
        std::fill(block_.begin(), block_.end(), int16_t(0));
        source_(block_.data(), kAudioBlockSamples);
        float gain = gain_;
        if (gain < 1.0f)
            for (int16_t& sample : block_)
                sample = int16_t(sample * gain);
    }

    const std::string deviceId_;
    std::unique_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;
    AudioPlayoutSource source_;
    std::atomic<float> gain_{1.0f};
    std::vector<int16_t> block_;  // the block being played, from blockUsed_ on
    size_t blockUsed_ = 0;
    int targetMs_ = kPlayoutStartBufferMs;  // the buffer asked for; the loop's thread only, once started
    std::atomic<int> bufferMs_{kPlayoutStartBufferMs};  // the buffer asked for that the server took
};

}  // namespace

std::unique_ptr<AudioPlayout> openAudioPlayout(const std::string& deviceId)
{
    return std::make_unique<PulsePlayout>(deviceId);
}

}  // namespace velto_media
