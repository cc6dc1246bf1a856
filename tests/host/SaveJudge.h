#pragma once

// Judges a save the host made while programs and restores raced: is it one whole state, one whole state
// but for values JUCE's hosting handed back to the plug-in, or neither?
//
// JUCE's hosting hands back what the plug-in reports as its own edits. The plug-in's wrapper reports a value
// set on the plug-in's message thread to the host (performEdit); JUCE 7.0.5's hosting sets the host's lane to
// it and marks the lane in two caches, which it hands over on two roads, and the plug-in takes what they
// bring as values the host set:
// - a block: each block passes the processor every lane marked since the block before took the marks, at the
//   value the lane holds as the block reads it. That is the last value the lane took, reported or read back
//   (the host reads the plug-in's values back into its lanes after a restore, or when the plug-in asks it to:
//   restartComponent), though a value read back marks nothing itself;
// - a flush: each flush of the hosting's cache of parameter changes passes the controller, of every lane
//   reported since the flush before, the value reported last. The hosting flushes first thing in every save
//   and restore, and on a timer of its message thread.
// A value handed over before the plug-in carried out a request (a restore, a program) is overtaken by it;
// one handed over after it stays. The hosting reads its lanes on its own threads, so a copy it took before a
// request may be handed over after it.
//
// So a hand-over that returned before the host asked for a state (when the call that asked for it began: it
// may take effect any time after) ends what the host may still hand over of the time before: after the last
// block that returned before the request, a block hands over only a value that came into the lane (reported
// or read back) after that block began, and only of a lane reported since that block began; after the last
// save or restore that returned before the request, a flush hands over only a value reported after that call
// began. A block or restore that asks for a state itself (a MIDI program change; a restore, or the default
// preset a damaged restore loads) hands its lanes over first, before the state it asks for. The timer's
// flushes are not seen here: each would only end more of the time before. So the judge needs no time: however
// late a thread runs, only the order of the host's calls counts.
//
// A save counts as whole but for values handed back when it holds one state's preset path and envelopes and
// each of its values is that state's own or one the host may have handed over after it asked for that state,
// by those rules: one the plug-in reported after the request, for a state asked for before it or not asked
// for again since it reported the value (a load asked for later reports its own values, and those values in
// the preset path and envelopes of the state before are that load half done), or a copy the host's lane took
// after the last hand-over on its road before the request. The save's state is the one asked for by the time
// the save began, or by the time it ended (the save copies the plug-in's state at some moment while it runs,
// and a load asked for meanwhile may be carried out before that). The request is any of that state's that
// may have taken effect last for it: the host's calls overlap, so two requests for one state with another
// load begun between them may take effect in either order around it, and a program the hosting passed over
// for one chosen after it never took effect. Nothing else passes.

#include <juce_audio_processors/juce_audio_processors.h>

#include "Contents.h"
#include "HostedInstance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace host_test
{
/** A state a save may hold: a program's preset as it loads, a restored state, the default preset; with the
    normalised values the host's lanes held once the host had taken the state in. */
struct WholeState
{
    juce::String name;
    Contents contents;
    std::map<juce::String, float> lanes;
};

/** The values the plug-in reported to the host's lanes as its own edits, each with a time taken just after
    it reached its lane (milliseconds of juce::Time::getMillisecondCounterHiRes). Any thread. */
class LaneReports
{
public:
    void add(const juce::String& id, float value, double atMs)
    {
        const std::lock_guard<std::mutex> hold(lock);
        reports[id].push_back({atMs, value});
    }

    /** The times the plug-in reported that normalised value of the parameter after from and no later than
        to. */
    std::vector<double> timesReported(const juce::String& id, float value, double fromMs, double toMs) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        std::vector<double> times;
        if (const auto found = reports.find(id); found != reports.end())
            for (const auto& report : found->second)
                if (report.atMs > fromMs && report.atMs <= toMs && std::abs(report.value - value) < 1.0e-6f)
                    times.push_back(report.atMs);
        return times;
    }

    /** The values reported of the parameter after from and no later than to, each with its time. */
    std::vector<std::pair<double, float>> between(const juce::String& id, double fromMs, double toMs) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        std::vector<std::pair<double, float>> found;
        if (const auto reported = reports.find(id); reported != reports.end())
            for (const auto& report : reported->second)
                if (report.atMs > fromMs && report.atMs <= toMs)
                    found.emplace_back(report.atMs, report.value);
        return found;
    }

    bool wasReported(const juce::String& id, float value, double fromMs, double toMs) const
    {
        return !timesReported(id, value, fromMs, toMs).empty();
    }

    /** The values reported of the parameter between the times, each with its time less the reference. */
    juce::String describe(const juce::String& id, double fromMs, double toMs, double referenceMs) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        juce::StringArray listed;
        if (const auto found = reports.find(id); found != reports.end())
            for (const auto& report : found->second)
                if (report.atMs > fromMs && report.atMs <= toMs)
                    listed.add(juce::String(report.value, 4) + "@" +
                               juce::String(report.atMs - referenceMs, 1));
        return listed.joinIntoString(" ");
    }

private:
    struct Report
    {
        double atMs;
        float value;
    };
    mutable std::mutex lock;
    std::map<juce::String, std::vector<Report>> reports;
};

/** Hears the host's lanes of the parameters and notes in the reports each edit the plug-in reported. The
    host's lane changes in two ways: the plug-in's wrapper reports an edit (performEdit), which it does from
    the plug-in's own message thread, never the host's here (see HostedInstance); or the host reads the
    values back after a restore or when the plug-in asks it to (restartComponent), on the host's message
    thread, or on the thread that restores (a ReadingBack there says so). Only the first marks the lane for
    the host's next hand-overs (see the top of this file). */
class LaneReportRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    /** While one exists on a thread, the lanes changed there are values the host reads back: a host that
        restores from a thread of its own reads the values back on that thread. */
    class ReadingBack
    {
    public:
        ReadingBack() { here() = true; }
        ~ReadingBack() { here() = false; }
        static bool& here()
        {
            static thread_local bool readingBack = false;
            return readingBack;
        }
        JUCE_DECLARE_NON_COPYABLE(ReadingBack)
    };

    LaneReportRecorder(juce::AudioPluginInstance& instance, const std::vector<juce::String>& ids,
                       LaneReports& into, LaneReports* readBackInto = nullptr)
        : reports(into), readBack(readBackInto)
    {
        for (const auto& id : ids)
            if (auto* lane = laneOf(instance, id.toRawUTF8()))
            {
                laneIds[lane->getParameterIndex()] = id;
                lanes.push_back(lane);
                lane->addListener(this);
            }
    }
    ~LaneReportRecorder() override
    {
        for (auto* lane : lanes)
            lane->removeListener(this);
    }

    int lanesHeard() const { return (int)lanes.size(); }
    int editsReported() const { return edits.load(); }
    int valuesReadBack() const { return readBacks.load(); }

private:
    void parameterValueChanged(int index, float value) override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread() || ReadingBack::here())
        {
            ++readBacks;
            if (readBack != nullptr)
                readBack->add(laneIds.at(index), value, juce::Time::getMillisecondCounterHiRes());
            return;
        }
        ++edits;
        reports.add(laneIds.at(index), value, juce::Time::getMillisecondCounterHiRes());
    }
    void parameterGestureChanged(int, bool) override {}

    LaneReports& reports;
    LaneReports* readBack;
    std::vector<juce::AudioProcessorParameter*> lanes;
    std::map<int, juce::String> laneIds;
    std::atomic<int> edits{0}, readBacks{0};
};

/** When the host asked for each state, in the order it asked: restores whose state the plug-in holds once
    the restore returns, and loads it makes later on its own message thread (a program chosen by the host or
    played on MIDI, the default preset a damaged restore loads). A restore overtakes every load and restore
    asked before it, so a save made after one holds the restored state or a state asked for since. A request
    takes effect somewhere between the time the host began the call that makes it and the time that call
    returned (a MIDI program change within its block): of two requests whose calls overlap, either may be the
    later one. A request may also never take effect: JUCE's hosting hands over only the program chosen last
    when several wait for its next hand-over (mayBePassedOver says so). Any thread. */
class StateRequests
{
public:
    void restore(const juce::String& state, double atMs) { add(state, atMs, atMs, true); }
    void load(const juce::String& state, double atMs) { add(state, atMs, atMs, false); }
    void restore(const juce::String& state, double fromMs, double toMs) { add(state, fromMs, toMs, true); }
    void load(const juce::String& state, double fromMs, double toMs) { add(state, fromMs, toMs, false); }

    /** A request whose call began then and has not returned yet: its end is noted with returned. */
    size_t beginLoad(const juce::String& state, double fromMs) { return add(state, fromMs, endless, false); }
    size_t beginRestore(const juce::String& state, double fromMs)
    {
        return add(state, fromMs, endless, true);
    }
    void returned(size_t request, double toMs)
    {
        const std::lock_guard<std::mutex> hold(lock);
        requests[request].toMs = toMs;
    }

    /** The request may never have taken effect: another one made after it took its place before the host
        handed either over. */
    void mayBePassedOver(size_t request)
    {
        const std::lock_guard<std::mutex> hold(lock);
        requests[request].mayBePassedOver = true;
    }

    /** The requests for the state that a save made at that time may hold it by, each the one that took
        effect last for it: every request for it made by then and not before the last restore, unless a
        request for another state that surely took effect was made after it returned and the state was asked
        for again after that one returned (the state the save holds then comes from that later request). A
        request whose call still ran when the last restore's call began may be the later of the two, and
        counts as after it. A request repeated while the state holds is one of them too, as is the one it
        repeats. Minus infinity for a state never asked for while nothing was restored yet (the state held
        when the requests began); none for a state asked for only before the last restore. In the order they
        were made. */
    struct Asked
    {
        double fromMs, toMs;
    };
    std::vector<Asked> asked(const juce::String& state, double atMs) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        size_t made = 0;
        std::optional<size_t> lastRestore;
        for (; made < requests.size() && requests[made].fromMs <= atMs; ++made)
            if (requests[made].isRestore)
                lastRestore = made;
        const auto mayFollowLastRestore = [&](size_t i)
        {
            return !lastRestore.has_value() || i >= *lastRestore ||
                   requests[i].toMs >= requests[*lastRestore].fromMs;
        };
        // Whether a request for another state surely came after this one and before a later one for the state.
        const auto surelyAskedAgainSince = [&](size_t i)
        {
            for (size_t other = i + 1; other < made; ++other)
            {
                const auto& between = requests[other];
                if (between.state == state || between.mayBePassedOver || between.fromMs <= requests[i].toMs)
                    continue;
                for (auto again = other + 1; again < made; ++again)
                    if (requests[again].state == state && requests[again].fromMs > between.toMs)
                        return true;
            }
            return false;
        };
        std::vector<Asked> found;
        bool any = false;
        for (size_t i = 0; i < made; ++i)
        {
            if (requests[i].state != state || !mayFollowLastRestore(i))
                continue;
            any = true;
            if (!surelyAskedAgainSince(i))
                found.push_back({requests[i].fromMs, requests[i].toMs});
        }
        if (!any && !lastRestore.has_value())
        {
            const auto never = -std::numeric_limits<double>::infinity();
            found.push_back({never, never});
        }
        return found;
    }

    /** The requests whose calls began between the times, each with its times less the reference. */
    juce::String describe(double fromMs, double toMs, double referenceMs) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        juce::StringArray listed;
        for (const auto& request : requests)
            if (request.fromMs > fromMs && request.fromMs <= toMs)
                listed.add((request.isRestore ? "restore " : "load ") + request.state + " " +
                           juce::String(request.fromMs - referenceMs, 1) + ".." +
                           juce::String(request.toMs - referenceMs, 1));
        return listed.joinIntoString(", ");
    }

    /** Whether the host asked for the state surely after fromMs (its call began later) and no later than
        toMs. */
    bool askedBetween(const juce::String& state, double fromMs, double toMs) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        return std::any_of(requests.begin(), requests.end(),
                           [&](const Request& request) {
                               return request.state == state && request.fromMs > fromMs &&
                                      request.fromMs <= toMs;
                           });
    }

private:
    struct Request
    {
        double fromMs, toMs;
        juce::String state;
        bool isRestore;
        bool mayBePassedOver = false;
    };

    static constexpr double endless = std::numeric_limits<double>::infinity();

    size_t add(const juce::String& state, double fromMs, double toMs, bool isRestore)
    {
        const std::lock_guard<std::mutex> hold(lock);
        requests.push_back({fromMs, toMs, state, isRestore, false});
        return requests.size() - 1;
    }

    mutable std::mutex lock;
    std::vector<Request> requests; // in the order they were made
};

/** The host's hand-overs of its lanes to the plug-in, on each road of JUCE's hosting (see above), each timed
    from the moment the call that made it began to the moment it returned: the blocks, and the saves and
    restores, which flush first thing. A request that such a call makes itself (a MIDI program change in a
    block, a restore) is timed from the same moment as the call, and comes after the call's hand-over. Any
    thread. */
class HandOvers
{
public:
    enum class Road
    {
        processor, // a block: the lanes marked since the block before, at the values they hold then
        controller // a flush: the value reported last of each lane reported since the flush before
    };

    void block(double fromMs, double toMs) { add(Road::processor, fromMs, toMs); }
    void flush(double fromMs, double toMs) { add(Road::controller, fromMs, toMs); }

    /** When the last hand-over on the road made before a request made then began: the last one that
        returned before the request's call began, or the one the request's own call made. What the host hands
        over on that road after the request came into its lanes after that; minus infinity when there was
        none. */
    double lastBefore(Road road, double requestedMs) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto& made = road == Road::processor ? blocks : flushes;
        // In the order they began: the first one found from the end is the one that began last.
        auto next = std::upper_bound(made.begin(), made.end(), requestedMs,
                                     [](double at, const Call& call) { return at < call.fromMs; });
        while (next != made.begin())
        {
            const auto& call = *--next;
            if (call.toMs < requestedMs || call.fromMs == requestedMs)
                return call.fromMs;
        }
        return -std::numeric_limits<double>::infinity();
    }

    int count(Road road) const
    {
        const std::lock_guard<std::mutex> hold(lock);
        return (int)(road == Road::processor ? blocks : flushes).size();
    }

private:
    struct Call
    {
        double fromMs, toMs;
    };

    void add(Road road, double fromMs, double toMs)
    {
        const std::lock_guard<std::mutex> hold(lock);
        auto& made = road == Road::processor ? blocks : flushes;
        const auto at = std::upper_bound(made.begin(), made.end(), fromMs,
                                         [](double from, const Call& call) { return from < call.fromMs; });
        made.insert(at, {fromMs, toMs});
    }

    mutable std::mutex lock;
    std::vector<Call> blocks, flushes; // in the order their calls began
};

/** What a save holds that is no whole state. */
enum class Kind
{
    oneStatesValuesInAnothersFrame, // every value of one state, the preset path and envelopes of another
    valuesOfTwoStates,              // each value one of two states holds, some of each
    other                           // values of more than two states, or a frame no state has
};

struct Verdict
{
    bool whole = true;
    Kind kind = Kind::other;
    juce::String what;
    /** Whole, but for values the host handed back after it asked for the save's state. */
    bool withValuesHandedBack = false;
    /** For a save judged neither: from when the host may have handed over what it holds as the state it was
        explained against (the earlier of that state's last hand-overs), when that is known. */
    std::optional<double> explainedFromMs;
};

/** What the host saw around one save: the reports that reached its lanes and the values it read back into
    them, its hand-overs, when it asked for each state, and when the save began and ended. */
struct HandBackEvidence
{
    const LaneReports& reports;
    const StateRequests& requests;
    const HandOvers& handOvers;
    double saveBeganMs;
    double saveEndedMs;
    /** The values the host read back into its lanes (after a restore, or when the plug-in asked it to), with
        their times: its lanes held them, and a block may hand them over like any value of its lanes. */
    const LaneReports* readBack = nullptr;
};

inline bool sameValue(double held, double expected)
{
    return std::abs(held - expected) <= 1.0e-4 * (1.0 + std::abs(expected));
}

inline bool holdsValuesOf(const Contents& saved, const Contents& state)
{
    return saved.values.size() == state.values.size() &&
           saved.valuesOnly().differencesFrom(state.valuesOnly()).isEmpty();
}

/** The preset path and the envelopes, everything of a state but its parameter values. */
inline bool holdsFrameOf(const Contents& saved, const Contents& state)
{
    return saved.presetPath == state.presetPath && saved.others == state.others;
}

/** How a save stands to one state whose preset path and envelopes it holds: the ids of its values that
    are the state's own are left out; of the others, those the plug-in reported to the host's lane (as the
    value another state holds) after the host asked for the state, those reported after that only by loads
    asked for after this state (its values in this state's preset path and envelopes are that load half done,
    no hand-back), the host's copies (values that came into the lane after the last hand-over on their road
    before the request: reported, or read back into a lane reported since the last block), and those the host
    cannot have handed over after the request. */
struct HandBackCheck
{
    bool holdsFrame = false;
    /** When the host asked for the state, if a save made then may hold it. */
    std::optional<double> askedAt;
    /** When the last block and the last flush made before the request began (minus infinity: none). */
    double lastBlockBefore = -std::numeric_limits<double>::infinity();
    double lastFlushBefore = -std::numeric_limits<double>::infinity();
    juce::StringArray handedBack, reportedByLaterLoads, hostsCopies, notHandedOver;

    bool isWholeButForValuesHandedBack() const
    {
        return holdsFrame && askedAt.has_value() && reportedByLaterLoads.isEmpty() && notHandedOver.isEmpty();
    }
};

inline HandBackCheck checkHandBack(const Contents& saved, const WholeState& state,
                                   const std::vector<WholeState>& states, const HandBackEvidence& evidence,
                                   const std::optional<StateRequests::Asked>& asked)
{
    HandBackCheck check;
    check.holdsFrame =
        holdsFrameOf(saved, state.contents) && saved.values.size() == state.contents.values.size();
    if (!check.holdsFrame)
        return check;
    if (asked.has_value())
    {
        check.askedAt = asked->fromMs;
        check.lastBlockBefore = evidence.handOvers.lastBefore(HandOvers::Road::processor, asked->fromMs);
        check.lastFlushBefore = evidence.handOvers.lastBefore(HandOvers::Road::controller, asked->fromMs);
    }
    const auto until = evidence.saveEndedMs;
    for (const auto& [id, value] : saved.values)
    {
        const auto own = state.contents.values.find(id);
        if (own != state.contents.values.end() && sameValue(value, own->second))
            continue;
        if (!asked.has_value())
        {
            check.notHandedOver.add(id);
            continue;
        }
        // Whether the lane took the value between the times, reported (or read back, from the evidence's
        // read-backs) as a state that holds it; with onlyFromEarlierLoads, reported only by a load asked for
        // before this state, or not asked for again since it reported the value.
        const auto tookBetween = [&, &id = id, value = value](double after, double upTo,
                                                              bool onlyFromEarlierLoads,
                                                              const LaneReports* source = nullptr)
        {
            return std::any_of(states.begin(), states.end(),
                               [&](const WholeState& other)
                               {
                                   const auto found = other.contents.values.find(id);
                                   const auto lane = other.lanes.find(id);
                                   if (found == other.contents.values.end() ||
                                       !sameValue(value, found->second) || lane == other.lanes.end())
                                       return false;
                                   const auto times = (source != nullptr ? *source : evidence.reports)
                                                          .timesReported(id, lane->second, after, upTo);
                                   return std::any_of(times.begin(), times.end(),
                                                      [&](double at) {
                                                          return !onlyFromEarlierLoads ||
                                                                 !evidence.requests.askedBetween(
                                                                     other.name, asked->toMs, at);
                                                      });
                               });
        };
        // A report goes to both roads: a block hands it over if it came after the last block before the
        // request began, a flush if it came after the last flush before the request began. A value read back
        // goes only to the blocks, and only in a lane a report marked since the last block began.
        const auto copiedAfter = std::min(check.lastBlockBefore, check.lastFlushBefore);
        const auto readBackForABlock = evidence.readBack != nullptr &&
                                       tookBetween(check.lastBlockBefore, until, false, evidence.readBack) &&
                                       !evidence.reports.between(id, check.lastBlockBefore, until).empty();
        if (tookBetween(*check.askedAt, until, true))
            check.handedBack.add(id);
        else if (tookBetween(copiedAfter, *check.askedAt, false) || readBackForABlock)
            check.hostsCopies.add(id);
        else if (tookBetween(*check.askedAt, until, false))
            check.reportedByLaterLoads.add(id);
        else
            check.notHandedOver.add(id);
    }
    return check;
}

/** Whether the save is one whole state, whole but for values handed back (judged only given the evidence),
    or neither, and then what it holds. */
inline Verdict judge(const Contents& saved, const std::vector<WholeState>& states,
                     const HandBackEvidence* evidence)
{
    for (const auto& state : states)
        if (holdsFrameOf(saved, state.contents) && holdsValuesOf(saved, state.contents))
            return {};

    // The state asked for last of those whose preset path and envelopes the save holds: the one it most
    // likely is, against which a failure is explained.
    std::optional<std::pair<const WholeState*, HandBackCheck>> latest;
    if (evidence != nullptr)
    {
        // The save copied the plug-in's state at some moment while it ran: the state may have been asked
        // for by the time it began, or while it ran (a load the plug-in carried out before the copy).
        for (const auto askedByMs : {evidence->saveBeganMs, evidence->saveEndedMs})
        {
            for (const auto& state : states)
            {
                if (!holdsFrameOf(saved, state.contents))
                    continue;
                auto asked = evidence->requests.asked(state.name, askedByMs);
                std::vector<std::optional<StateRequests::Asked>> candidates(asked.begin(), asked.end());
                if (candidates.empty())
                    candidates.emplace_back();
                for (const auto& candidate : candidates)
                {
                    const auto check = checkHandBack(saved, state, states, *evidence, candidate);
                    if (check.isWholeButForValuesHandedBack())
                    {
                        auto handedBack = check.handedBack;
                        handedBack.addArray(check.hostsCopies);
                        return {true, Kind::other,
                                state.name + " with " + juce::String(handedBack.size()) +
                                    " values handed back (" + handedBack.joinIntoString(" ") + ")",
                                true, std::nullopt};
                    }
                    if (check.askedAt.has_value() &&
                        (!latest.has_value() || *check.askedAt > *latest->second.askedAt))
                        latest.emplace(&state, check);
                }
            }
        }
    }
    juce::String against;
    std::optional<double> explainedFrom;
    if (latest.has_value())
    {
        const auto& [state, check] = *latest;
        const auto list = [](const juce::StringArray& ids)
        { return juce::String(ids.size()) + (ids.isEmpty() ? "" : " (" + ids.joinIntoString(" ") + ")"); };
        const auto beforeTheSave = [&](double at)
        {
            return !std::isfinite(at) ? juce::String("none")
                   : at > evidence->saveBeganMs
                       ? juce::String(at - evidence->saveBeganMs, 1) + " ms after the save began"
                       : juce::String(evidence->saveBeganMs - at, 1) + " ms before the save";
        };
        against
            << "; as " << state->name << ", "
            << (!std::isfinite(*check.askedAt) ? juce::String("held before the requests began")
                                               : "asked for " + beforeTheSave(*check.askedAt))
            << " (the last block before the request began " << beforeTheSave(check.lastBlockBefore)
            << ", the last save or restore " << beforeTheSave(check.lastFlushBefore)
            << "): values reported after the request " << list(check.handedBack)
            << ", reported after it by a load asked for later " << list(check.reportedByLaterLoads)
            << ", the host's copies (in the lane since its last hand-over on that road before the request) "
            << list(check.hostsCopies) << ", in no lane the host handed over after the request "
            << list(check.notHandedOver);
        const auto from = std::min(check.lastBlockBefore, check.lastFlushBefore);
        if (std::isfinite(from))
            explainedFrom = from;
    }

    juce::StringArray frames;
    for (const auto& state : states)
        if (holdsFrameOf(saved, state.contents))
            frames.add(state.name);
    const auto frame =
        "the preset path and envelopes of " +
        (frames.isEmpty()     ? "no state (preset path " + saved.presetPath + ")"
         : frames.size() <= 2 ? frames.joinIntoString(" and ")
                              : frames[0] + " and " + juce::String(frames.size() - 1) + " more");

    for (const auto& state : states)
        if (holdsValuesOf(saved, state.contents))
            return {false, Kind::oneStatesValuesInAnothersFrame,
                    "the values of " + state.name + " with " + frame + against, false, explainedFrom};

    const auto holds = [&](const WholeState& state, const juce::String& id, double value)
    {
        const auto found = state.contents.values.find(id);
        return found != state.contents.values.end() && sameValue(value, found->second);
    };
    for (size_t a = 0; a < states.size(); ++a)
    {
        for (size_t b = a + 1; b < states.size(); ++b)
        {
            int onlyA = 0, onlyB = 0, both = 0;
            bool eachFromOne = saved.values.size() == states[a].contents.values.size();
            for (const auto& [id, value] : saved.values)
            {
                const bool inA = holds(states[a], id, value), inB = holds(states[b], id, value);
                if (!inA && !inB)
                {
                    eachFromOne = false;
                    break;
                }
                onlyA += inA && !inB ? 1 : 0;
                onlyB += inB && !inA ? 1 : 0;
                both += inA && inB ? 1 : 0;
            }
            if (eachFromOne)
                return {false, Kind::valuesOfTwoStates,
                        juce::String(onlyA) + " values only " + states[a].name + " holds, " +
                            juce::String(onlyB) + " only " + states[b].name + " holds and " +
                            juce::String(both) + " both hold, with " + frame + against,
                        false, explainedFrom};
        }
    }

    juce::StringArray owners;
    for (const auto& [id, value] : saved.values)
    {
        juce::StringArray holders;
        for (const auto& state : states)
            if (holds(state, id, value))
                holders.add(state.name);
        owners.add(id + " " + juce::String(value) + " of " +
                   (holders.isEmpty() ? juce::String("no state") : holders.joinIntoString("/")));
    }
    return {false, Kind::other, owners.joinIntoString(", ") + "; with " + frame + against, false,
            explainedFrom};
}
} // namespace host_test
