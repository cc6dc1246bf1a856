/*
 * Converts a folder of MIDI files by pushing them one at a time through a single live sequence.
 * start() lists and sorts the files, then schedules two delayed callbacks for each: one imports
 * the file through the drop target, the other saves the result as a preset. The two share a flag
 * that tells the save whether its import succeeded. Because all files use the same sequence, each
 * save has to run before the next import replaces the notes.
 */
#include "sequence/MidiFileConversion.h"

#include "guikit/SettingsFolder.h"
#include "presets/FolderWalk.h"
#include "sequence/SequenceLookup.h"

#include <functional>
#include <memory>

namespace velkor
{

namespace
{
// Flattens the folder tree by recursion; the order it yields does not matter, as listSourceFiles()
// sorts the whole list.
void collectFiles(const FolderWalk::Folder& folder, juce::Array<juce::File>& files)
{
    files.addArray(folder.files);

    for (const auto& sub : folder.subFolders)
        collectFiles(sub, files);
}
} // namespace

juce::File MidiFileConversion::getSourceFolder()
{
    return fenwood::getSettingsFolder().getChildFile("MIDI Files");
}

juce::Array<juce::File> MidiFileConversion::listSourceFiles(const juce::File& source)
{
    const FolderWalk walk(juce::StringArray{"mid"});
    juce::Array<juce::File> files;
    collectFiles(walk.walk(source), files);
    FolderWalk::sortNaturally(files);
    return files;
}

juce::File MidiFileConversion::targetFor(const juce::File& midiFile, const juce::File& source,
                                         const juce::File& target)
{
    // The relative path keeps the sub-folders: "a/b.mid" below the source becomes "a/b.sequence"
    // below the target.
    const auto relative = midiFile.getRelativePathFrom(source);
    return target.getChildFile(relative).withFileExtension(Harnwick::SequencePresetManager::fileExtension);
}

MidiFileConversion::Step MidiFileConversion::stepFor(int k)
{
    // File 2 is imported at 800 ms and saved at 1000 ms, before file 3 arrives at 1200 ms.
    // saveDelayMs must stay below importSpacingMs to keep that order.
    return {k * importSpacingMs, k * importSpacingMs + saveDelayMs};
}

int MidiFileConversion::start(juce::Component& owner, Harnwick::DragToImportMidiComponent& dropTarget,
                              fenwood::CanvasGUIState& state, int index, const juce::File& source,
                              const juce::File& target)
{
    const auto files = listSourceFiles(source);
    const auto destination =
        target == juce::File() ? Harnwick::SequencePresetManager::getDefaultLibraryFolder() : target;

    // The state outlives every editor, so it is there whenever the owner still is.
    auto* guiState = &state;
    // A plain pointer is enough because the callbacks check the owner before they use it.
    auto* dropper = &dropTarget;

    for (int k = 0; k < files.size(); ++k)
    {
        const auto file = files[k];
        const auto step = stepFor(k);
        const juce::Component::SafePointer<juce::Component> safeOwner(&owner);
        // One flag per file, kept alive by the two callbacks that capture it.
        const auto imported = std::make_shared<bool>(false);

        juce::Timer::callAfterDelay(step.importAfterMs,
                                    [safeOwner, dropper, guiState, index, file, imported]
                                    {
                                        if (safeOwner == nullptr)
                                            return;

                                        auto* midiState = SequenceLookup::findMidiState(*guiState, index);

                                        // Leaving here keeps the flag false, so the save step
                                        // skips this file as well.
                                        if (midiState == nullptr)
                                            return;

                                        dropper->midiState = midiState;
                                        *imported = dropper->importMidiFile(file);
                                    });

        const auto presetFile = targetFor(file, source, destination);

        juce::Timer::callAfterDelay(step.saveAfterMs,
                                    [safeOwner, guiState, index, presetFile, imported]
                                    {
                                        // A file that did not import would save the previous file's notes
                                        // under its name.
                                        if (safeOwner == nullptr || !*imported)
                                            return;

                                        if (auto* manager =
                                                SequenceLookup::findPresetManager(*guiState, index))
                                        {
                                            // The relative path may name sub-folders that the
                                            // target does not have yet.
                                            presetFile.getParentDirectory().createDirectory();
                                            manager->savePreset(presetFile.getFullPathName());
                                        }
                                    });
    }

    // Counts the files scheduled, not those converted: no import has run yet when this returns.
    return files.size();
}

} // namespace velkor
