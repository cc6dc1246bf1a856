// A second instance of the plug-in for the setting tests: it builds a "Setting" item for the path given,
// prints the value restored from the shared settings file, then, when a second argument is given, sets the
// property to that number (which the item stores) and ends.

#include "gui/behaviour/SettingItem.h"
#include "guikit/CanvasGUIBuilder.h"
#include "plugin/VelkorPluginAudioProcessor.h"

#include <cstdio>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
void settle()
{
    bool done = false;
    juce::MessageManager::callAsync([&done] { done = true; });
    const auto end = juce::Time::getMillisecondCounter() + 30000;

    while (!done && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;

    const juce::String path(argv[1]);
    juce::ScopedJuceInitialiser_GUI gui;

    {
        VelkorPluginAudioProcessor processor;
        const auto layout =
            R"(<canvas><View id="root"><Setting id="s" value-to-store=")" + path + R"("/></View></canvas>)";
        processor.canvasState.setGuiValueTree(layout.toRawUTF8(), layout.getNumBytesAsUTF8());

        juce::Component parent;
        parent.setSize(100, 100);
        fenwood::CanvasGUIBuilder builder(processor.canvasState);
        builder.registerFactory("Setting", &velkor::SettingItem::create);
        builder.setParentComponent(&parent);
        builder.createGUI();
        settle();

        std::printf("restored %.17g\n", (double)processor.canvasState.getPropertyAsValue(path).getValue());
        std::fflush(stdout);

        if (argc > 2)
        {
            processor.canvasState.getPropertyAsValue(path) = juce::String(argv[2]).getDoubleValue();
            settle();
        }
    }

    settle();
    return 0;
}
