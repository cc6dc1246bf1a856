#pragma once

#include <juce_core/juce_core.h>

namespace Harnwick
{
/** Where a sample slot shows a file or opens its folder: the system's file browser, unless replaced (tests
    replace it so that no file manager opens). Message thread. */
class FileBrowser
{
public:
    virtual ~FileBrowser() = default;

    /** Shows the file, selected, in its folder. */
    virtual void reveal(const juce::File& file) { file.revealToUser(); }
    /** Opens the folder in a file-browser window. */
    virtual void openFolder(const juce::File& folder) { folder.startAsProcess(); }
};
} // namespace Harnwick
