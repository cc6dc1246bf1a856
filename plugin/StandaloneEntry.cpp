// The stand-alone application's main, in place of the one JUCE's standalone wrapper brings
// (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT): JUCE's recognises its page process's arguments only where
// its event module is built with the browser module beside it, which ours is not.

#include "guikit/items/WebPageProcess.h"

#include <juce_events/juce_events.h>

// Made by JUCE's standalone wrapper: the application of the instrument.
juce::JUCEApplicationBase* juce_CreateApplication();

int main(int argc, char* argv[])
{
    const auto arguments = const_cast<const char**>(argv);

    // A web page item starts this executable again as its page process: it runs the page host and
    // nothing else, never a second application (whose layout would start another page process).
    if (fenwood::WebPageProcess::isPageProcess(argc, arguments))
        return fenwood::WebPageProcess::runPageHost(argc, arguments);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, arguments);
}
