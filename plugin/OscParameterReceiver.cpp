/*
 * Maps incoming OSC messages to parameter changes. The constructor builds the table of names and
 * parameters once, so the receiver's thread can later read it without a lock. connect binds a
 * socket and hands it to the receiver, whose callbacks then filter each message by argument and
 * address, turn its argument into a legal normalised value and set the parameters of that name.
 * Only the port number is shared as an atomic, so the socket itself belongs to the thread that
 * connects and disconnects.
 */
#include "plugin/OscParameterReceiver.h"

#include "plugin/ExclusivePort.h"
#include "plugin/ParameterSanitiser.h"
#include "plugin/PatchParameters.h"

namespace velkor
{

namespace
{
constexpr int maximumNameLength = 50;
constexpr int maximumPortTextLength = 10;

juce::String withUnderscores(const juce::String& name)
{
    return name.replaceCharacter(' ', '_');
}

/** The address's first segment (after any leading "/") and its last one; false when it has only one. */
bool splitAddress(const juce::String& address, juce::String& first, juce::String& last)
{
    // "/Gorvanth/x/Attack" gives "Gorvanth" and "Attack"; "/Attack" has no slash left after
    // trimming and is refused.
    const auto path = address.trimCharactersAtStart("/");
    const int firstSlash = path.indexOfChar('/');

    if (firstSlash < 0)
        return false;

    first = path.substring(0, firstSlash);
    last = path.fromLastOccurrenceOf("/", false, false);
    return true;
}
} // namespace

OscParameterReceiver::OscParameterReceiver(juce::AudioProcessor& processorToControl)
    : processor(processorToControl), prefix(withUnderscores(processorToControl.getName()))
{
    // The false leaves out parameters in nested groups, so no address reaches those.
    for (auto* parameter : processor.getParameterTree().getParameters(false))
        targets.push_back({withUnderscores(parameter->getName(maximumNameLength)), parameter});

    receiver.addListener(this);
}

OscParameterReceiver::~OscParameterReceiver()
{
    // The receiver must have stopped before the listener and the targets it reads go away.
    disconnect();
    receiver.removeListener(this);
}

int OscParameterReceiver::choosePort(int defaultPort) const
{
    int port = defaultPort;

    for (auto* parameter : processor.getParameterTree().getParameters(false))
    {
        if (!parameter->getName(maximumNameLength).equalsIgnoreCase(portParameterName))
            continue;

        // Text that does not start with a number reads as 0 and leaves the port as it was.
        const int fromParameter =
            parameter->getText(parameter->getValue(), maximumPortTextLength).getIntValue();

        if (fromParameter > 0)
            port = fromParameter;
    }

    return port;
}

bool OscParameterReceiver::connect(int port)
{
    if (socket != nullptr && port == connectedPort.load())
        return true;

    disconnect();

    // Checked after disconnecting, so a bad port also ends the earlier connection. Binding to 0
    // would let the system pick a port.
    if (port < lowestPort || port > highestPort)
        return false;

    auto newSocket = std::make_unique<juce::DatagramSocket>(false);

    // A port another socket holds must fail, not be shared.
    makePortExclusive(*newSocket);

    if (!newSocket->bindToPort(port))
        return false;

    // The receiver only refers to the socket, so the member must own it for as long as they are
    // connected.
    socket = std::move(newSocket);

    if (!receiver.connectToSocket(*socket))
    {
        socket.reset();
        return false;
    }

    // Stored last, so other threads see the port only once messages can arrive.
    connectedPort.store(port);
    return true;
}

void OscParameterReceiver::disconnect()
{
    connectedPort.store(notConnected);

    if (socket == nullptr)
        return;

    // Closing the socket wakes the receiver's thread at once; it then ends by itself.
    socket->shutdown();
    receiver.disconnect();
    socket.reset();
}

bool OscParameterReceiver::carriesValue(const juce::OSCMessage& message)
{
    return message.size() == 1 && (message[0].isFloat32() || message[0].isString());
}

float OscParameterReceiver::readValue(const juce::OSCMessage& message,
                                      const juce::AudioProcessorParameter& parameter)
{
    const auto& argument = message[0];
    // A float of 1.7 becomes 1, the text "0.25" stays 0.25, and "abc" yields no number and so the
    // default.
    const auto number = argument.isFloat32() ? std::optional<double>(argument.getFloat32())
                                             : ParameterSanitiser::readNumber(argument.getString());
    return ParameterSanitiser::normalisedValue(parameter, number);
}

void OscParameterReceiver::oscMessageReceived(const juce::OSCMessage& message)
{
    if (!carriesValue(message))
        return;

    juce::String first, last;

    // The address is compared as plain text, so OSC wildcards are not expanded.
    if (!splitAddress(message.getAddressPattern().toString(), first, last) || !first.equalsIgnoreCase(prefix))
        return;

    // The host hears a value set here from the message thread, in order with the values set there.
    for (auto& target : targets)
        if (target.name.equalsIgnoreCase(last))
        {
            // The loop goes on after a match, so parameters sharing a name are all set.
            const auto value = readValue(message, *target.parameter);
            if (auto* hostParameter = dynamic_cast<PatchParameters::HostParameter*>(target.parameter))
                hostParameter->setValueNotifyingFromMessageThread(value);
            else
                target.parameter->setValueNotifyingHost(value);
        }
}

void OscParameterReceiver::oscBundleReceived(const juce::OSCBundle& bundle)
{
    for (auto& element : bundle)
        if (element.isMessage())
            oscMessageReceived(element.getMessage());
}

} // namespace velkor
