#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_osc/juce_osc.h>

#include <atomic>
#include <memory>
#include <vector>

namespace velkor
{

/** Sets a processor's parameters from OSC messages received over UDP.

    An address names the plug-in in its first segment and a parameter in its last, both with blanks
    written as "_" and compared ignoring case; segments in between are ignored, so "/Gorvanth/Attack" and
    "/gorvanth/x/attack" both address the parameter "Attack". The one argument, a 32-bit float or a text,
    is the normalised value, made legal by the parameter sanitiser: limited to 0..1, and the parameter's
    default when it is NaN or a text that is not a number. Messages with no argument, several, or one of
    another type are ignored. Bundles are handled message by message; bundles inside bundles are ignored.

    The parameters are those of the processor's top-level group when this object is made; they must not
    change afterwards. The receiver's thread sets them; a host parameter holds the value at once and its
    listeners (the editor, the host) hear it from the message thread, in order with the values set there
    (see HostParameter::setValueNotifyingFromMessageThread), any other parameter notifies from the receiver's
    thread. Connect and disconnect run on the message thread. */
class OscParameterReceiver : private juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
{
public:
    static constexpr int notConnected = -1;
    static constexpr int lowestPort = 1;
    static constexpr int highestPort = 65535;

    /** The display name of the parameter whose value names the port, compared ignoring case. */
    static constexpr const char* portParameterName = "udp port";

    explicit OscParameterReceiver(juce::AudioProcessor& processor);
    ~OscParameterReceiver() override;

    /** The port to listen on: the text of the "UDP Port" parameter read as a number when that is 1 or
        more, else defaultPort. */
    int choosePort(int defaultPort) const;

    /** Listens on the port (all interfaces), closing any earlier connection first; staying on the port
        already listened on keeps the connection. A port outside 1..65535, or one that another socket
        holds, leaves the receiver unconnected and answers false. */
    bool connect(int port);

    void disconnect();

    /** The port listened on, or notConnected. Any thread. */
    int getPort() const noexcept { return connectedPort.load(); }

    /** The first segment an address must carry: the processor's name with blanks as "_". */
    const juce::String& getAddressPrefix() const noexcept { return prefix; }

    /** Whether a message carries a value: exactly one argument, a 32-bit float or a text. */
    static bool carriesValue(const juce::OSCMessage& message);

    /** The normalised value a message that carries one sets the parameter to. */
    static float readValue(const juce::OSCMessage& message, const juce::AudioProcessorParameter& parameter);

    void oscMessageReceived(const juce::OSCMessage& message) override;
    void oscBundleReceived(const juce::OSCBundle& bundle) override;

private:
    struct Target
    {
        juce::String name; // blanks as "_"
        juce::AudioProcessorParameter* parameter;
    };

    juce::AudioProcessor& processor;
    juce::String prefix;
    std::vector<Target> targets;
    juce::OSCReceiver receiver;
    std::unique_ptr<juce::DatagramSocket> socket;
    std::atomic<int> connectedPort{notConnected};

    JUCE_DECLARE_NON_COPYABLE(OscParameterReceiver)
};

} // namespace velkor
