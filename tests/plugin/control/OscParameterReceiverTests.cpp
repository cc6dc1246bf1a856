/*
 * Tests an OscParameterReceiver with real UDP messages over loopback, and the way it takes, keeps
 * and chooses its port. With the fixture, a test sends its messages and then calls sync, which
 * sends one more and waits for its effect. This makes it possible to check that a message was
 * ignored, since it has been dealt with by the time the later one shows. The waiting only sleeps
 * and pumps no messages, so the parameters have to be set from another thread.
 */
#include "ControlTestSupport.h"
#include "plugin/OscParameterReceiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velkor::OscParameterReceiver;

namespace
{
// Asks about once a millisecond, and once more after the deadline, so that a condition met during
// the last sleep still counts.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        juce::Thread::sleep(1);
    }

    return true;
}

/** A processor with a receiver listening on a free port, and a sender aimed at it over loopback. */
class OscOverUdp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = control_test::findFreePort();
        ASSERT_TRUE(receiver.connect(port));
        ASSERT_TRUE(sender.connect("127.0.0.1", port));
    }

    // ASSERT_TRUE leaves only the function it stands in. After a failed send the test is marked as
    // failed but its body carries on.
    void send(const juce::OSCMessage& message) { ASSERT_TRUE(sender.send(message)); }
    void send(const juce::OSCBundle& bundle) { ASSERT_TRUE(sender.send(bundle)); }

    /** Sends a message that sets the volume to a fresh value and waits for it: everything sent before it
        has been handled once it arrives. */
    void sync()
    {
        // The value flips between 0.875 and 0.125, so each call waits for a real change; a
        // repeated value would be met before the message arrived. Both are exact in binary, which
        // allows the comparison with ==.
        syncValue = syncValue > 0.5f ? 0.125f : 0.875f;
        send(juce::OSCMessage("/Gorvanth/Master_Volume", syncValue));
        ASSERT_TRUE(waitFor([&] { return control_test::normalised(*processor.volume) == syncValue; }));
    }

    // Members are destroyed in reverse order, so the receiver, which refers to the processor, goes
    // first.
    control_test::NamedProcessor processor;
    OscParameterReceiver receiver{processor};
    juce::OSCSender sender;
    int port = 0;
    float syncValue = 0.125f;
};

float normalised(juce::AudioParameterFloat* parameter)
{
    return control_test::normalised(*parameter);
}
} // namespace

TEST_F(OscOverUdp, AddressesNameThePluginFirstAndTheParameterLastIgnoringCase)
{
    // An underscore in the address matches the space in "Kick Pitch", but an extra one at the end
    // makes it another name. Parts between the first and the last are skipped, as with x/y.
    const struct
    {
        const char* address;
        bool setsAttack;
        bool setsKickPitch;
    } cases[] = {
        {"/Gorvanth/Attack", true, false},
        {"/GORVANTH/attack", true, false},
        {"/gorvanth/x/y/Attack", true, false},
        {"/Gorvanth/Kick_Pitch", false, true},
        {"/Gorvanth/kick_PITCH", false, true},
        {"/Other/Attack", false, false},
        {"/Gorvanth_2/Attack", false, false},
        {"/Gorvanth/Attack/x", false, false},
        {"/Gorvanth/Release", false, false},
        {"/Attack", false, false},
        {"/Gorvanth", false, false},
        {"/x/Gorvanth/Attack", false, false},
        {"/Gorvanth/Kick_Pitch_", false, false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.address);
        // Both go back to 0.25 each time, so a 0.75 left by an earlier case cannot pass for a hit.
        processor.attack->setValueNotifyingHost(0.25f);
        processor.kickPitch->setValueNotifyingHost(0.25f);

        send(juce::OSCMessage(juce::OSCAddressPattern(c.address), 0.75f));
        sync();

        EXPECT_FLOAT_EQ(normalised(processor.attack), c.setsAttack ? 0.75f : 0.25f);
        EXPECT_FLOAT_EQ(normalised(processor.kickPitch), c.setsKickPitch ? 0.75f : 0.25f);
    }
}

// One float or one text is a value, made legal by the parameter sanitiser: NaN and texts that are not
// numbers give the default (0.25), infinities the ends. Other messages leave the parameter alone.
TEST_F(OscOverUdp, OneFloatOrTextIsAValueAndEverythingElseIsIgnored)
{
    // Differs from every value a handled message gives here (0.5, 0.25, 1 and 0), so an ignored
    // message cannot be mistaken for one that set the default.
    constexpr float kept = 0.6f;
    const struct
    {
        const char* what;
        juce::OSCMessage message;
        float expected;
    } cases[] = {
        {"two floats", juce::OSCMessage("/Gorvanth/Attack", 0.5f, 0.5f), kept},
        {"no argument", juce::OSCMessage("/Gorvanth/Attack"), kept},
        {"an int", juce::OSCMessage("/Gorvanth/Attack", 1), kept},
        {"a number text", juce::OSCMessage("/Gorvanth/Attack", juce::String("0.5")), 0.5f},
        {"a text", juce::OSCMessage("/Gorvanth/Attack", juce::String("abc")), 0.25f},
        {"an empty text", juce::OSCMessage("/Gorvanth/Attack", juce::String()), 0.25f},
        {"NaN", juce::OSCMessage("/Gorvanth/Attack", std::numeric_limits<float>::quiet_NaN()), 0.25f},
        {"infinity", juce::OSCMessage("/Gorvanth/Attack", std::numeric_limits<float>::infinity()), 1.0f},
        {"-infinity", juce::OSCMessage("/Gorvanth/Attack", -std::numeric_limits<float>::infinity()), 0.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        processor.attack->setValueNotifyingHost(kept);
        send(c.message);
        sync();
        EXPECT_FLOAT_EQ(normalised(processor.attack), c.expected);
        EXPECT_FALSE(std::isnan(processor.attack->get()));
    }
}

TEST_F(OscOverUdp, ValuesAreNormalisedAndKeptWithinTheRange)
{
    const struct
    {
        float sent, expected;
    } cases[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.3f, 0.3f}, {2.5f, 1.0f}, {-0.5f, 0.0f}};

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.sent);
        // No case expects 0.5, so a message that failed to arrive would show.
        processor.kickPitch->setValueNotifyingHost(0.5f);
        send(juce::OSCMessage("/Gorvanth/Kick_Pitch", c.sent));
        sync();
        EXPECT_FLOAT_EQ(normalised(processor.kickPitch), c.expected);
    }

    EXPECT_FLOAT_EQ(processor.kickPitch->get(), 0.0f);
}

TEST_F(OscOverUdp, BundlesAreHandledElementByElementAndNestedBundlesIgnored)
{
    juce::OSCBundle nested;
    nested.addElement(juce::OSCMessage("/Gorvanth/Attack", 0.0f));
    nested.addElement(juce::OSCMessage("/Gorvanth/Master_Volume", 0.0f));

    juce::OSCBundle bundle;
    bundle.addElement(juce::OSCMessage("/Gorvanth/Attack", 0.1f));
    bundle.addElement(juce::OSCMessage("/Gorvanth/Kick_Pitch", 0.6f));
    bundle.addElement(nested);
    // Attack is set twice in the bundle. Elements are applied in order, so 0.9 replaces the
    // earlier 0.1.
    bundle.addElement(juce::OSCMessage("/Gorvanth/Attack", 0.9f));
    bundle.addElement(juce::OSCMessage("/Gorvanth/Kick_Pitch", 3)); // not a float: ignored

    send(bundle);
    sync();

    EXPECT_FLOAT_EQ(normalised(processor.attack), 0.9f);
    EXPECT_FLOAT_EQ(normalised(processor.kickPitch), 0.6f);
    EXPECT_NE(normalised(processor.volume), 0.0f);
}

TEST(OscParameterReceiver, PortsOutsideTheUdpRangeLeaveItUnconnected)
{
    control_test::NamedProcessor processor;
    OscParameterReceiver receiver(processor);

    // UDP ports end at 65535, so 65536 is the first one too high. Port 0 would let the system pick
    // any free port, so it has to be refused as well.
    for (int port : {0, -1, -9001, 65536, 100000})
    {
        SCOPED_TRACE(port);
        EXPECT_FALSE(receiver.connect(port));
        EXPECT_EQ(receiver.getPort(), OscParameterReceiver::notConnected);
    }
}

// A port another socket holds must fail, so the instance shows no connection instead of a port on which
// it would receive nothing; that holds for a receiver of another instance too.
TEST(OscParameterReceiver, APortAnotherSocketHoldsIsNotConnected)
{
    control_test::NamedProcessor processor;
    OscParameterReceiver first(processor), second(processor);

    const int held = control_test::findFreePort();
    // The holder stays bound until the end of the test, so the port is still taken when the
    // receiver tries it.
    juce::DatagramSocket holder(false);
    ASSERT_TRUE(holder.bindToPort(held));

    EXPECT_FALSE(first.connect(held));
    EXPECT_EQ(first.getPort(), OscParameterReceiver::notConnected);

    const int port = control_test::findFreePort();
    ASSERT_TRUE(first.connect(port));
    EXPECT_EQ(first.getPort(), port);
    EXPECT_FALSE(second.connect(port));
    EXPECT_EQ(second.getPort(), OscParameterReceiver::notConnected);

    // Connecting again to the same port keeps the connection.
    EXPECT_TRUE(first.connect(port));
    EXPECT_EQ(first.getPort(), port);

    first.disconnect();
    EXPECT_EQ(first.getPort(), OscParameterReceiver::notConnected);
    EXPECT_TRUE(second.connect(port)) << "a disconnected receiver lets the port go";
}

TEST(OscParameterReceiver, MovingToAnotherPortListensThereOnly)
{
    control_test::NamedProcessor processor;
    OscParameterReceiver receiver(processor);
    const int oldPort = control_test::findFreePort();
    ASSERT_TRUE(receiver.connect(oldPort));
    // The receiver still holds the old port while this one is looked for, so the two differ.
    const int newPort = control_test::findFreePort();
    ASSERT_TRUE(receiver.connect(newPort));
    EXPECT_EQ(receiver.getPort(), newPort);

    juce::OSCSender toOld, toNew;
    ASSERT_TRUE(toOld.connect("127.0.0.1", oldPort));
    ASSERT_TRUE(toNew.connect("127.0.0.1", newPort));
    ASSERT_TRUE(toOld.send(juce::OSCMessage("/Gorvanth/Attack", 1.0f)));
    ASSERT_TRUE(toNew.send(juce::OSCMessage("/Gorvanth/Kick_Pitch", 1.0f)));

    ASSERT_TRUE(waitFor([&] { return control_test::normalised(*processor.kickPitch) == 1.0f; }));
    // Attack still has its initial 0.25, so the 1.0 sent to the old port had no effect.
    EXPECT_FLOAT_EQ(control_test::normalised(*processor.attack), 0.25f);
}

TEST(OscParameterReceiver, ThePortParameterOverridesTheDefaultWhenItShowsOneOrMore)
{
    control_test::NamedProcessor processor;
    OscParameterReceiver receiver(processor);
    EXPECT_EQ(receiver.getAddressPrefix(), "Gorvanth");

    // A parameter at 0 leaves the choice to the default, even when that is 0 too. From 1 upwards
    // the parameter wins, so a default of -4 plays no part beside 9999.
    const struct
    {
        float parameterPort;
        int defaultPort, expected;
    } cases[] = {
        {0.0f, 9001, 9001}, {9000.0f, 9001, 9000}, {1.0f, 9001, 1}, {0.0f, 0, 0}, {9999.0f, -4, 9999}};

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.parameterPort);
        *processor.udpPort = c.parameterPort;
        EXPECT_EQ(receiver.choosePort(c.defaultPort), c.expected);
    }
}
