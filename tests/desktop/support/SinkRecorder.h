#pragma once
// What a PulseAudio sink plays, as the user would hear it: its monitor read
// through Qt Multimedia, for the tests that sound into the test command's
// null sink ("vsink", monitor "vsink.monitor").

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QString>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace velto::test {

// Records one sink's monitor; levels are shares of full scale.
class SinkRecorder {
public:
    explicit SinkRecorder(QString monitor = "vsink.monitor") : m_monitor(std::move(monitor)) {}

    bool start()
    {
        for (const QAudioDeviceInfo& device : QAudioDeviceInfo::availableDevices(QAudio::AudioInput)) {
            if (device.deviceName() != m_monitor)
                continue;
            QAudioFormat format;
            format.setSampleRate(kRate);
            format.setChannelCount(1);
            format.setSampleSize(16);
            format.setSampleType(QAudioFormat::SignedInt);
            format.setByteOrder(QAudioFormat::LittleEndian);
            format.setCodec("audio/pcm");
            m_input = std::make_unique<QAudioInput>(device, format);
            m_source = m_input->start();
            return m_source != nullptr;
        }
        return false;
    }

    // Reads for `ms` milliseconds, or until the peak exceeds `enough`.
    double listen(int ms, double enough = 2.0)
    {
        double peak = 0;
        read(ms, [&](double sample) {
            peak = std::max(peak, sample);
            return peak > enough;
        });
        return peak;
    }

    // Reads until `ms` of sound in a row stayed under `silence`, counted in
    // samples read (the sink's time, not the reader's: a busy machine may
    // hand them over late); false when that did not come in `timeoutMs`.
    bool waitForQuiet(double silence, int ms, int timeoutMs)
    {
        qint64 quiet = 0;
        return read(timeoutMs, [&](double sample) {
            quiet = sample < silence ? quiet + 1 : 0;
            return quiet >= samplesIn(ms);
        });
    }

    // Reads until `ms` of sound in a row rose above `loud` in every 50 ms (a
    // tone's troughs, and a busy machine's short underruns, are no end of
    // it), counted in samples read; false when that did not come in
    // `timeoutMs`.
    // `longestMs`, when given, receives the longest such stretch heard.
    bool waitForSound(double loud, int ms, int timeoutMs, int* longestMs = nullptr)
    {
        qint64 heard = 0, sinceLoud = 0, longest = 0;
        const bool found = read(timeoutMs, [&](double sample) {
            sinceLoud = sample > loud ? 0 : sinceLoud + 1;
            heard = sinceLoud < samplesIn(50) ? heard + 1 : 0;
            longest = std::max(longest, heard);
            return heard >= samplesIn(ms);
        });
        if (longestMs)
            *longestMs = int(longest * 1000 / kRate);
        return found;
    }

    // The peak of the next `ms` of sound, counted in samples read; 2.0 when
    // that much did not arrive in `timeoutMs`.
    double peakOf(int ms, int timeoutMs)
    {
        double peak = 0;
        qint64 heard = 0;
        const bool whole = read(timeoutMs, [&](double sample) {
            peak = std::max(peak, sample);
            return ++heard >= samplesIn(ms);
        });
        return whole ? peak : 2.0;
    }

    // Drops what was recorded so far: the next read starts with what the
    // sink plays from now on (and what was on its way to the monitor).
    void skipPending()
    {
        QCoreApplication::processEvents();
        m_source->readAll();
        m_unread.clear();
    }

private:
    static constexpr int kRate = 22050;
    static qint64 samplesIn(int ms) { return qint64(kRate) * ms / 1000; }

    // Runs the event loop and hands each sample read (as a share of full
    // scale) to `done` until it returns true (then true) or `ms` passed.
    // Samples read past that point are kept for the next read: one read may
    // bring a long stretch, and what follows must not go unheard.
    template <typename Done>
    bool read(int ms, Done done)
    {
        bool finished = false;
        const QDeadlineTimer deadline(ms);
        for (;;) {
            m_unread += m_source->readAll();
            const auto* samples = reinterpret_cast<const qint16*>(m_unread.constData());
            int used = 0;
            while (used < m_unread.size() / 2 && !finished)
                finished = done(std::abs(int(samples[used++])) / 32768.0);
            m_unread.remove(0, used * 2);
            if (finished || deadline.hasExpired())
                return finished;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QTest::qSleep(5);
        }
    }

    QString m_monitor;
    std::unique_ptr<QAudioInput> m_input;
    QIODevice* m_source = nullptr;
    QByteArray m_unread;
};

}  // namespace velto::test
