/*
 * Walks the process tree from a stack of ids still to be looked at, collecting every id found; the
 * starting process is not in the result.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

namespace testsupport
{
/** The processes below this one (children, theirs, and so on), read from /proc. */
inline std::set<int> descendantsOf(int pid)
{
    std::set<int> found;
    std::vector<int> open{pid};

    while (!open.empty())
    {
        const auto next = open.back();
        open.pop_back();

        // The kernel lists children by the thread that started them, so every task is read. A
        // process that has ended meanwhile has no task folder and adds nothing.
        for (const auto& task : juce::File("/proc/" + juce::String(next) + "/task")
                                    .findChildFiles(juce::File::findDirectories, false))
            for (const auto& token :
                 juce::StringArray::fromTokens(task.getChildFile("children").loadFileAsString(), " \n", ""))
                if (token.getIntValue() > 0 && found.insert(token.getIntValue()).second)
                    open.push_back(token.getIntValue());
    }

    return found;
}
} // namespace testsupport
