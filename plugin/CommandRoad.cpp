/*
 * Carries a command from its ticket to its stores. A processor that is a Timing answers for its
 * own tickets, rises and stores; any other gets empty tickets, zero rises and immediate stores. A
 * SentWith on the calling thread overrides the ticket send would give, while run uses the one it
 * is handed.
 */
#include "plugin/CommandRoad.h"

namespace velkor
{

// A subgroup's node holds no parameter, so the cast yields null and the node is skipped.
CommandValues::CommandValues(const juce::AudioProcessor& processor)
{
    for (const auto* node : processor.getParameterTree())
        if (const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*>(node->getParameter()))
            parameters.push_back(parameter);
}

const juce::RangedAudioParameter* CommandValues::find(const juce::String& id) const noexcept
{
    for (const auto* parameter : parameters)
        if (parameter->paramID == id)
            return parameter;
    return nullptr;
}

void CommandValues::set(const juce::RangedAudioParameter& parameter, float normalised) const
{
    // The parameters are the processor's own, handed out read-only so that this is the one store a command
    // has; the road runs the command as of its ticket.
    const_cast<juce::RangedAudioParameter&>(parameter).setValueNotifyingHost(normalised);
}

namespace
{
thread_local const ChangeTicket* sentWith = nullptr; // the ticket a SentWith on this thread gives
} // namespace

CommandRoad::SentWith::SentWith(const ChangeTicket& given) : outer(sentWith), ticket(given)
{
    // Points into this object, which must therefore end on the thread that made it, innermost
    // first: with B made inside A, send gives B's ticket, then A's again once B ends.
    sentWith = &ticket;
}

CommandRoad::SentWith::~SentWith()
{
    sentWith = outer;
}

ChangeTicket CommandRoad::send(juce::AudioProcessor& processor) noexcept
{
    if (sentWith != nullptr)
        return *sentWith;
    if (auto* timing = dynamic_cast<Timing*>(&processor))
        return timing->sendCommand();
    return {};
}

std::uint64_t CommandRoad::risesOf(juce::AudioProcessor& processor,
                                   const juce::AudioProcessorParameter& parameter) noexcept
{
    if (auto* timing = dynamic_cast<Timing*>(&processor))
        return timing->risesOf(parameter);
    return 0;
}

std::optional<ChangeTicket> CommandRoad::sentWhenRose(juce::AudioProcessor& processor,
                                                      const juce::AudioProcessorParameter& parameter,
                                                      std::uint64_t n) noexcept
{
    if (auto* timing = dynamic_cast<Timing*>(&processor))
        return timing->sentWhenRose(parameter, n);
    // There is no rise time to wait for: n is ignored and the answer is never empty.
    return send(processor);
}

bool CommandRoad::run(juce::AudioProcessor& processor, const ChangeTicket& sent, const Command& command)
{
    // The parameters are gathered only when the stores run, so an overtaken command is never
    // called.
    const auto carryOut = [&]
    {
        const CommandValues values(processor);
        command(values);
    };

    if (auto* timing = dynamic_cast<Timing*>(&processor))
        return timing->storeAsSent(sent, carryOut);

    carryOut();
    return true;
}

} // namespace velkor
