/*
 * Accepts a drag of one audio file or folder, paints the box while it hovers and passes the drop
 * to the reader. isInterestedInFileDrag decides and records the answer in fileHovering or
 * folderHovering; paint, fileDragEnter and filesDropped go by these flags instead of testing the
 * file again. A drop or an exit resets the flag and repaints, which hides the box.
 */
#include "samples/SampleDropper.h"

namespace Harnwick
{
SampleDropper::SampleDropper()
{
    setColour(0, juce::Colours::black);
}

float SampleDropper::getCornerSize() const
{
    if (cornerRadius.isEmpty())
        return 4.0f;
    // "25%" at a height of 80 gives 80 * 0.01 * 25 = 20 pixels; getFloatValue stops at the percent
    // sign.
    if (cornerRadius.contains("%"))
        return (float)getHeight() * 0.01f * cornerRadius.getFloatValue();
    return cornerRadius.getFloatValue();
}

void SampleDropper::paint(juce::Graphics& g)
{
    if (!fileHovering && !folderHovering)
        return;

    const auto caption = folderHovering ? folderCaption : fileCaption;
    g.setColour(findColour(0));
    g.fillRoundedRectangle(0.0f, 0.0f, (float)getWidth(), (float)getHeight(), getCornerSize());

    if (showText)
    {
        g.setColour(textColour);
        g.setFont(15.0f);
        g.drawFittedText(caption, getLocalBounds().translated(0, textOffset), juce::Justification::centred, 1,
                         0.0f);
    }
}

bool SampleDropper::hitTest(int, int)
{
    return !juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
}

bool SampleDropper::isInterestedInFileDrag(const juce::StringArray& files)
{
    if (files.size() != 1 || reader == nullptr)
        return false;

    if (acceptedExtensions.isEmpty())
    {
        // "*.wav;*.bwf" becomes ".wav" and ".bwf", the form getFileExtension returns. The list is
        // built once and kept, so a reader set later does not change it.
        acceptedExtensions =
            juce::StringArray::fromTokens(reader->getWildcard().removeCharacters("*"), ";", {});
        acceptedExtensions.trim();
        acceptedExtensions.removeEmptyStrings();
    }

    const juce::File file(files[0]);
    // Tested before the extension, so where folders are allowed one named Kit.wav is taken as a
    // folder.
    if (acceptFolders && file.isDirectory())
    {
        folderHovering = true;
        return true;
    }

    // Compared in lower case: KICK.WAV is a WAV file; a name without an extension is no audio file.
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension.isEmpty() || !acceptedExtensions.contains(extension))
        return false;
    fileHovering = true;
    return true;
}

void SampleDropper::fileDragEnter(const juce::StringArray&, int, int)
{
    if (fileHovering || (folderHovering && acceptFolders))
        repaint();
}

void SampleDropper::fileDragExit(const juce::StringArray&)
{
    fileHovering = false;
    if (acceptFolders)
        folderHovering = false;
    repaint();
}

void SampleDropper::filesDropped(const juce::StringArray& files, int, int)
{
    if (fileHovering)
    {
        if (reader != nullptr && !files.isEmpty())
        {
            // The mode picks the target; without a matching one nothing is read, but the box still
            // goes away.
            juce::File file(files[0]);
            if (arrayMode && targetArray != nullptr)
                reader->readAudioFileIntoArray(file, *targetArray);
            else if (!arrayMode && targetBuffer != nullptr)
                reader->readAudioFileIntoBuffer(file, *targetBuffer);
        }
        fileHovering = false;
        repaint();
    }
    else if (folderHovering && acceptFolders)
    {
        if (reader != nullptr && !files.isEmpty())
            reader->folderDropped(juce::File(files[0]));
        folderHovering = false;
        repaint();
    }
}
} // namespace Harnwick
