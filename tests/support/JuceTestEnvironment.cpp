#include "support/JuceTestEnvironment.h"

#include "support/TestHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
// The platform's message dispatch, used here to pump the loop without modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace test_support
{
namespace
{
juce::String homeFolder;

class JuceTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        homeFolder = makePrivateHome();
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

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceTestEnvironment());
} // namespace

juce::File getTestHome()
{
    return juce::File(homeFolder);
}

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
    // What was asked before the call (a value's notice, a repaint, a call handed over) is handled whatever
    // the time it takes on a busy machine: the queue is worked through up to a marker posted behind it
    // first, and then the loop runs for the time given.
    auto reached = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([reached] { *reached = true; });
    pumpMessagesUntil([&] { return *reached; }, 60000);
    pumpMessagesUntil([] { return false; }, milliseconds);
}

void keepPicture(const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                          .getSiblingFile("pictures")
                          .getChildFile(name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

} // namespace test_support
