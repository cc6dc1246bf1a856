#pragma once

#include "plugin/ChangeTicket.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velkor
{

/** What a command (an editor trigger, a menu entry, a file chosen, a preset command played on MIDI) reaches a
    processor's parameters by, while it runs: the parameters are handed out read-only, and a value is set
    only through set(). Only CommandRoad::run makes one, which takes the ticket of the command it runs, and
    only for as long as the command's stores run as of that ticket: every value set through it counts as set
    when the command was sent. Message thread. */
class CommandValues
{
public:
    /** The parameters of the processor's top-level parameter group (not those of its subgroups), in its
        order. */
    const std::vector<const juce::RangedAudioParameter*>& getParameters() const noexcept
    {
        return parameters;
    }

    /** The parameter of the top-level group with that id, or null. */
    const juce::RangedAudioParameter* find(const juce::String& id) const noexcept;

    /** Sets the parameter's normalised value, notifying the host, as set when the command was sent. */
    void set(const juce::RangedAudioParameter& parameter, float normalised) const;

private:
    friend class CommandRoad;
    explicit CommandValues(const juce::AudioProcessor& processor);

    std::vector<const juce::RangedAudioParameter*> parameters;

    JUCE_DECLARE_NON_COPYABLE(CommandValues)
};

/** The one road by which commands set a processor's parameters. A command is sent (send takes its ticket,
    where the user or MIDI sent it) and carried out then or later (run, with that ticket): the values it sets
    count as set when it was sent, whichever thread sets values meanwhile and however long it takes.

    A processor whose parameters keep the times of their values is a CommandRoad::Timing: it gives the
    tickets from its change clock and carries each command's stores out as of its ticket. Any other
    processor's parameters keep no times: its tickets are empty and values are set as they come. */
class CommandRoad
{
public:
    using Command = std::function<void(const CommandValues&)>;

    /** What a processor whose parameters keep the times of their values gives the road. */
    class Timing
    {
    public:
        virtual ~Timing() = default;

        /** The ticket of a command sent now: a new time of the processor's change clock, later than every
            value set before. Any thread; never locks, allocates or waits. */
        virtual ChangeTicket sendCommand() noexcept = 0;

        /** Runs the stores of a command as made when its ticket was taken: a value set from outside since
            then stays. Runs nothing and answers false when the command was overtaken meanwhile (by a restore,
            or by a load asked for after it was sent). Message thread. */
        virtual bool storeAsSent(const ChangeTicket& sent, const std::function<void()>& stores) = 0;

        /** How many times the parameter has risen from 0 so far. Any thread; never locks, allocates or
            waits. */
        virtual std::uint64_t risesOf(const juce::AudioProcessorParameter& parameter) noexcept = 0;

        /** The ticket of a command sent when the parameter rose from 0 for the nth time (counted from 0), at
            the time that rise was set (by the host, OSC, a learned controller): a remote control's press.
            None while the rise is counted but the thread that set it has not stored its time yet: that thread
            asks the message thread to look again once it has. Any thread; never locks, allocates or waits. */
        virtual std::optional<ChangeTicket> sentWhenRose(const juce::AudioProcessorParameter& parameter,
                                                         std::uint64_t n) noexcept = 0;
    };

    /** While one exists on a thread, a command sent there is sent with that ticket, not now: a command that a
        parameter's rise stands for counts as sent when the parameter rose, whenever the message thread comes
        to run it. */
    class SentWith
    {
    public:
        explicit SentWith(const ChangeTicket& ticket);
        ~SentWith();

    private:
        const ChangeTicket* const outer;
        const ChangeTicket ticket;
        JUCE_DECLARE_NON_COPYABLE(SentWith)
    };

    /** The ticket of a command sent now to the processor, or the one a SentWith on this thread gives. Any
        thread; never locks, allocates or waits. */
    static ChangeTicket send(juce::AudioProcessor& processor) noexcept;

    /** How many times the processor's parameter has risen from 0 so far; always 0 where the processor keeps
        no times. Any thread; never locks, allocates or waits. */
    static std::uint64_t risesOf(juce::AudioProcessor& processor,
                                 const juce::AudioProcessorParameter& parameter) noexcept;

    /** The ticket of a command sent when the processor's parameter rose from 0 for the nth time (counted
        from 0); none while that rise is still being stored. Any thread; never locks, allocates or waits. */
    static std::optional<ChangeTicket> sentWhenRose(juce::AudioProcessor& processor,
                                                    const juce::AudioProcessorParameter& parameter,
                                                    std::uint64_t n) noexcept;

    /** Carries out the command sent to the processor with that ticket; false when it was overtaken and set
        nothing. Message thread. */
    static bool run(juce::AudioProcessor& processor, const ChangeTicket& sent, const Command& command);

    /** Sends the command now and carries it out. Message thread. */
    static bool runSentNow(juce::AudioProcessor& processor, const Command& command)
    {
        return run(processor, send(processor), command);
    }

private:
    CommandRoad() = delete;
};

} // namespace velkor
