/*
 * Turns each event received into a Call, the same record RecordingPatcher logs, so tests can
 * compare what went in with what came out. The receive methods append to got in order of arrival,
 * and named picks out one kind.
 */
#pragma once

#include "RecordingPatcher.h"

#include "runtime/ParameterEventInterface.h"

namespace testpatch
{

/** Records what leaves the engine through a parameter interface. */
class RecordingReceiver : public EventReceiver
{
public:
    // Only counts the notices; it fetches nothing, so available and got grow independently.
    void eventsAvailable() override { ++available; }
    void receiveParameterEvent(const ParameterEvent& e) override
    {
        got.push_back({"param", e.time, static_cast<double>(e.parameterIndex), e.value});
    }
    void receiveMidiEvent(const MidiEvent& e) override
    {
        got.push_back({"midi", e.time, static_cast<double>(e.data[0]), static_cast<double>(e.length)});
    }
    void receiveMessageEvent(const MessageEvent& e) override
    {
        // The last field is the list's length if there is a list, otherwise the single number. A
        // list of three gives 3, as the number 3 does; lists tells them apart.
        got.push_back({"message", e.time, static_cast<double>(e.type),
                       e.numbers ? double(e.numbers->size()) : e.number});
        // Pushed for every message, null or not, so lists[k] belongs to the k-th "message" entry
        // in got.
        lists.push_back(e.numbers);
    }
    void receivePresetEvent(const PresetEvent& e) override
    {
        // Keeps the kind only, not the preset's contents.
        got.push_back({"preset", e.time, static_cast<double>(e.kind), 0});
    }
    void receiveTempoEvent(const TempoEvent& e) override { got.push_back({"tempo", e.time, e.tempo, 0}); }
    void receiveTransportEvent(const TransportRecord& e) override
    {
        got.push_back({"transport", e.time, static_cast<double>(e.state), 0});
    }
    void receiveBeatTimeEvent(const BeatTimeEvent& e) override
    {
        got.push_back({"beattime", e.time, e.beatTime, 0});
    }
    void receiveTimeSignatureEvent(const TimeSignatureEvent& e) override
    {
        got.push_back(
            {"timesig", e.time, static_cast<double>(e.numerator), static_cast<double>(e.denominator)});
    }
    void receiveStartupEvent(const StartupEvent& e) override
    {
        got.push_back({"startup", e.time, static_cast<double>(e.kind), 0});
    }

    std::vector<Call> named(const std::string& what) const
    {
        std::vector<Call> out;
        for (const auto& c : got)
            if (c.what == what)
                out.push_back(c);
        return out;
    }

    int available = 0;
    std::vector<Call> got;
    std::vector<std::shared_ptr<list>> lists;
};

} // namespace testpatch
