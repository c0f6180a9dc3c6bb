// The ring tone as the user hears it: an incoming call window plays it into
// the test command's PulseAudio null sink, read back from "vsink.monitor".
// Alone on the sink (the tests run serially), so silence means silence.
#include "AppTestSupport.h"
#include "SinkRecorder.h"

#include "Dialogs/ringcallwidget.h"
#include "Tools/musicplayer.h"

using namespace velto::test;

namespace {

class RingToneSound : public AppTest {};

}  // namespace

TEST_F(RingToneSound, IncomingCallRingsIntoTheSpeakerUntilItsWindowCloses)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the PulseAudio null sink of scripts/test.sh";
    SinkRecorder sink;
    ASSERT_TRUE(sink.start()) << "no vsink.monitor on the test command's PulseAudio";
    constexpr double kSilence = 0.01;
    ASSERT_LT(sink.listen(500), kSilence) << "the sink is quiet before the call";

    auto* call = new RingCallWidget("bob@msg.example/pc7", "", 1, "Bob Martin", "");
    call->showWidget();
    // The tone loops every 2.5 s and starts with a ring: the wait ends at the
    // first one, and is long only for a loaded machine's player start-up.
    EXPECT_GT(sink.listen(10000, 0.05), 0.05) << "the ring tone reached the speaker";

    call->close();
    EXPECT_FALSE(MusicPlayer::Instance()->isActive());
    // What was on its way when it stopped; a tone that goes on has quiet
    // stretches too (1.5 s of its 2.5 s turn), so this alone proves nothing.
    ASSERT_TRUE(sink.waitForQuiet(kSilence, 500, 10000)) << "the sink never fell quiet";
    EXPECT_LT(sink.peakOf(2600, 10000), kSilence) << "silent once the window closed, for a whole turn of the tone";
}
