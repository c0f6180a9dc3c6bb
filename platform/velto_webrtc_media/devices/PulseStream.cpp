/*
 * Helpers shared by the device streams. newAudioStream makes a stream in the engine's one format:
 * signed 16-bit little-endian, kAudioSampleRate, mono. waitUntilReady waits up to kPulseTimeout
 * for a connecting stream to settle. closeStream tears a stream down, and closeStreamAndConnection
 * also drops its connection.
 */
#include "PulseStream.h"

namespace velto_media {

namespace {

// Each state change wakes whoever waits on the connection, so that waitUntilReady's predicate is
// checked again.
void streamStateChanged(pa_stream*, void* userdata) { static_cast<PulseConnection*>(userdata)->signal(); }

}  // namespace

pa_stream* newAudioStream(PulseConnection& connection, const char* name)
{
    pa_sample_spec format;
    format.format = PA_SAMPLE_S16LE;
    format.rate = kAudioSampleRate;
    format.channels = 1;
    return pa_stream_new(connection.context(), name, &format, nullptr);
}

bool waitUntilReady(PulseConnection& connection, pa_stream* stream)
{
    // The state callback is set only for the wait and cleared after it. On a timeout the stream is
    // still connecting, so the result is false as for FAILED or TERMINATED.
    pa_stream_set_state_callback(stream, streamStateChanged, &connection);
    connection.wait(
        [stream] {
            pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
        },
        kPulseTimeout);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    return pa_stream_get_state(stream) == PA_STREAM_READY;
}

// All four callbacks are cleared before disconnecting, so none of them reaches its owner (such as
// the playout's write callback) once the stream is closed. A null stream does nothing.
void closeStream(pa_stream* stream)
{
    if (!stream)
        return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

// The stream is closed under the connection's lock and nulled before the connection goes. A null
// connection does nothing, so a second stop() is harmless.
void closeStreamAndConnection(std::unique_ptr<PulseConnection>& connection, pa_stream*& stream)
{
    if (!connection)
        return;
    {
        PulseLock lock(*connection);
        closeStream(stream);
        stream = nullptr;
    }
    connection.reset();
}

}  // namespace velto_media
