#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace juce
{
// The platform's message dispatch, used here to pump the loop without modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace plugin_test
{

namespace
{
juce::String homeFolder;

/** Points HOME at a private folder before anything asks for it (the settings file lives below it), and keeps
    JUCE's message side alive for every test of the binary. */
class PluginEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/plugin-home-XXXXXX";

        if (const char* folder = ::mkdtemp(pattern))
        {
            homeFolder = folder;
            ::setenv("HOME", folder, 1);
        }

        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        juce.reset();

        if (homeFolder.isNotEmpty())
            juce::File(homeFolder).deleteRecursively();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new PluginEnvironment());
} // namespace

bool pumpMessagesUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }

    return true;
}

void pumpMessagesFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    pumpMessagesUntil([end] { return juce::Time::getMillisecondCounter() >= end; }, milliseconds + 100);
}

juce::File getTestHome()
{
    return juce::File(homeFolder);
}

} // namespace plugin_test
