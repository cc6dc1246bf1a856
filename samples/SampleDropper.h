#pragma once

#include "samples/AudioReader.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Harnwick
{
/** A transparent target for one dropped audio file (or, when allowed, a folder) that lets mouse presses
    through to what lies below. While an accepted file or folder is dragged over it, it shows a rounded box
    in its colour id 0 (black unless set) with a caption; a drop hands the file to the reader, into the
    target buffer or, in array mode, the target array variable. Without a reader it takes no drag.

    The owner of a sample slot sets the reader, the targets, the mode and the captions. Message thread. */
class SampleDropper : public juce::Component,
                      public juce::SettableTooltipClient,
                      public juce::FileDragAndDropTarget
{
public:
    SampleDropper();

    /** A number of pixels, or a number followed by "%" of the height; empty draws 4 pixels. */
    void setCornerRadius(const juce::String& radius) { cornerRadius = radius; }
    /** The corner size the box is drawn with. */
    float getCornerSize() const;

    void paint(juce::Graphics& g) override;
    /** Hovers are taken (so drags find the target); presses are not, they reach what lies below. */
    bool hitTest(int x, int y) override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    int textOffset = 0;
    bool acceptFolders = false;
    bool fileHovering = false;
    bool folderHovering = false;
    bool arrayMode = false;
    bool showText = true;
    AudioReader* reader = nullptr;
    juce::AudioBuffer<float>* targetBuffer = nullptr;
    float*** targetArray = nullptr;
    /** ".wav", ".aiff" and so on, from the reader's formats at the first drag. */
    juce::StringArray acceptedExtensions;
    juce::Colour textColour = juce::Colours::white;
    juce::String fileCaption;
    juce::String folderCaption;

private:
    juce::String cornerRadius;

    JUCE_DECLARE_NON_COPYABLE(SampleDropper)
};
} // namespace Harnwick
