/*
 * Keeps one sample slot in step with the target that the reader fills, a list of known files and a
 * node in the state tree. A load starts a read in the reader and gets the sizes, rate and loop
 * back through onReadFinished; storing writes them with the path and, if asked, the encoded
 * samples into the node. When the state tree is replaced, a restore is posted that rebuilds the
 * slot from the node: from its encoded samples, else from the file, else by asking the user.
 */
#include "samples/SampleManager.h"

#include "samples/SampleNode.h"

#include <new>

namespace Harnwick
{
namespace
{
int readInt(const juce::ValueTree& node, const juce::Identifier& property)
{
    return node.hasProperty(property) ? (int)node[property] : 0;
}
} // namespace

// The buffer form passes a null array pointer, the array form below a null buffer pointer; the
// shared constructor takes the mode from the array pointer.
SampleManager::SampleManager(const juce::String& slotName, const juce::File& slotFolder,
                             const juce::String& slotKindPath, juce::ValueTree& stateTree,
                             AudioReader& slotReader, juce::AudioBuffer<float>& target,
                             const Options& slotOptions, juce::Component* parent)
    : SampleManager(slotName, slotFolder, slotKindPath, stateTree, slotReader, &target, nullptr, slotOptions,
                    parent)
{
}

SampleManager::SampleManager(const juce::String& slotName, const juce::File& slotFolder,
                             const juce::String& slotKindPath, juce::ValueTree& stateTree,
                             AudioReader& slotReader, float**& target, const Options& slotOptions,
                             juce::Component* parent)
    : SampleManager(slotName, slotFolder, slotKindPath, stateTree, slotReader, nullptr, &target, slotOptions,
                    parent)
{
}

SampleManager::SampleManager(const juce::String& slotName, const juce::File& slotFolder,
                             const juce::String& slotKindPath, juce::ValueTree& stateTree,
                             AudioReader& slotReader, juce::AudioBuffer<float>* buffer, float*** array,
                             const Options& slotOptions, juce::Component* parent)
    : path(juce::var(juce::String())), name(slotName), nodeType(slotName), folder(slotFolder),
      kindPath(slotKindPath), state(stateTree), reader(slotReader), targetBuffer(buffer), targetArray(array),
      arrayMode(array != nullptr), options(slotOptions), dialogParent(parent),
      dialogs(std::make_unique<velkor::NativePresetDialogs>()), fileBrowser(std::make_unique<FileBrowser>())
{
    // Restores write into the reader's target: it is the slot's own from the start.
    if (arrayMode)
    {
        reader.targetArray = targetArray;
        reader.arrayMode = true;
    }
    else
    {
        reader.targetBuffer = targetBuffer;
        reader.arrayMode = false;
    }
    reader.onReadFinished = [this] { takeInformationFromReader(); };

    state.addListener(this);

    // Restores may be posted from a host's thread; the shared pointer behind weak references is made
    // here, on the message thread.
    [[maybe_unused]] const juce::WeakReference<SampleManager> firstReference(this);
}

SampleManager::~SampleManager()
{
    state.removeListener(this);
    // The callback captures this and must go while the reader still exists, so the reader has to
    // outlive the manager.
    reader.onReadFinished = nullptr;
}

void SampleManager::setDialogs(std::unique_ptr<velkor::PresetDialogs> newDialogs)
{
    if (newDialogs != nullptr)
        dialogs = std::move(newDialogs);
}

//==================================================================================================
// Loading and clearing

void SampleManager::startRead(juce::File file)
{
    // Returns before the read has run: the counts, rate and loop keep their old values until
    // onReadFinished calls takeInformationFromReader().
    if (arrayMode)
        reader.readAudioFileIntoArray(file, *targetArray);
    else
        reader.readAudioFileIntoBuffer(file, *targetBuffer);
}

void SampleManager::loadSampleById(const int& id)
{
    // Id 0 means a file that is not in the list (see setCurrentIdFromPath); it and unknown ids
    // leave the slot unchanged.
    const auto entry = idMap.find(id);
    if (id == 0 || entry == idMap.end())
        return;

    const auto file = entry->second;
    if (file.existsAsFile())
        startRead(file);
    path = file.getFullPathName();
    currentId = id;
    customFile = false;
}

void SampleManager::loadSampleFile(juce::File file)
{
    if (!file.existsAsFile())
        return;
    startRead(file);
    path = file.getFullPathName();
}

void SampleManager::loadSampleFileMenuButton()
{
    if (!folder.isDirectory())
        return;
    // The answer may come after the manager is gone, hence the weak reference; an empty or missing
    // file leaves the slot as it is.
    dialogs->chooseFileToOpen("Load Sample", folder, reader.getWildcard(), dialogParent.getComponent(),
                              [self = juce::WeakReference<SampleManager>(this)](const juce::File& chosen)
                              {
                                  if (auto* manager = self.get())
                                      if (chosen.existsAsFile())
                                          manager->loadSampleFile(chosen);
                              });
}

// Runs after failed reads too, and before the reader's fileLoaded() or loadFailed(), so those
// notifications find the slot's values already updated.
void SampleManager::takeInformationFromReader()
{
    // Only reads into this slot's target describe the slot.
    if (arrayMode ? reader.targetArray != targetArray : reader.targetBuffer != targetBuffer)
        return;
    numChannels = reader.numChannels;
    numSamples = reader.numSamples;
    sampleRate = reader.sampleRate;
    looping = reader.looping;
    loopStart = reader.loopStart;
    loopEnd = reader.loopEnd;
}

void SampleManager::dropCurrentData()
{
    if (arrayMode)
    {
        // numChannels must still describe the held arrays here, as with 0 the reader releases
        // nothing; callers therefore drop the samples before they zero or replace it.
        reader.releaseArray(*targetArray, numChannels);
    }
    else if (targetBuffer != nullptr)
    {
        reader.clearTargetBuffer();
    }
}

void SampleManager::clearInformation()
{
    numChannels = 0;
    numSamples = 0;
    sampleRate = 0;
    looping = 0;
    loopStart = 0;
    loopEnd = 0;
}

void SampleManager::clearSample()
{
    dropCurrentData();
    // -1 marks an empty slot, 0 a file that is not in the list.
    currentId = -1;
    path = juce::String();
    customFile = false;
    clearInformation();
    removeSampleNode();
}

//==================================================================================================
// Current file

void SampleManager::syncCurrentIdFromPath()
{
    const auto current = path.toString();
    if (current.isEmpty())
    {
        currentId = -1;
        return;
    }

    // juce::File expects an absolute path, so other text becomes an empty file, which does not
    // exist and goes on to the missing case below.
    const auto file = juce::File::isAbsolutePath(current) ? juce::File(current) : juce::File();
    if (file.existsAsFile())
    {
        for (const auto& [id, listed] : idMap)
            if (listed == file)
            {
                currentId = id;
                return;
            }
        return;
    }

    // Without this option the samples stay, so a slot restored from stored samples survives the
    // loss of its file.
    if (options.forgetMissingFile)
    {
        dropCurrentData();
        path = juce::String();
    }
}

// Sorts the path into three cases. Not containing the slot's folder: id 0 and customFile true.
// Containing it but not listed: id 0 and customFile false. Listed: its id.
void SampleManager::setCurrentIdFromPath(juce::String newPath)
{
    currentId = 0;
    if (!newPath.contains(folder.getFullPathName()))
    {
        customFile = true;
        return;
    }

    customFile = false;
    if (!juce::File::isAbsolutePath(newPath))
        return;
    const juce::File file(newPath);
    for (const auto& [id, listed] : idMap)
        if (listed == file)
            currentId = id;
}

juce::String SampleManager::getCurrentSampleName() const
{
    return SampleNode::getNameFromPath(path.toString());
}

//==================================================================================================
// The node

juce::ValueTree SampleManager::serializeSample(bool withData) const
{
    juce::ValueTree node(nodeType);
    node.setProperty(SampleNode::path, path.toString(), nullptr);
    node.setProperty(SampleNode::numChannels, numChannels, nullptr);
    node.setProperty(SampleNode::numSamples, numSamples, nullptr);
    node.setProperty(SampleNode::sampleRate, sampleRate, nullptr);
    // A restore decodes by this stored flag, so it still works after the options have changed.
    node.setProperty(SampleNode::compressed, options.compressData, nullptr);
    node.setProperty(SampleNode::looping, looping, nullptr);
    node.setProperty(SampleNode::loopStart, loopStart, nullptr);
    node.setProperty(SampleNode::loopEnd, loopEnd, nullptr);
    // Without data the property is absent and a restore takes the information alone; present but
    // empty, it makes deSerializeSample() look for the file at the path.
    if (withData)
        node.setProperty(SampleNode::base64Data,
                         encodeSampleData(options.compressData, options.compressionLevel), nullptr);
    return node;
}

juce::String SampleManager::encodeSampleData(bool compressed, int level) const
{
    if (numSamples <= 0)
        return {};

    // The announced size rules, not the held one, because a restore checks the text against the
    // counts that serializeSample() writes. Announced 2 x 1000 with 1 x 600 held: 600 samples come
    // from the target and the other 1400 are silence.
    const int channels = juce::jmax(0, numChannels);
    const int samples = numSamples;

    // What the target holds of the announced size; the rest is written as silence.
    const float* const* source = nullptr;
    int heldChannels = 0, heldSamples = 0;
    if (arrayMode)
    {
        // Only the reader knows the size of the arrays, and only for its own target; if it has
        // another, source stays null and silence is written.
        if (*targetArray != nullptr && reader.targetArray == targetArray)
        {
            source = *targetArray;
            heldChannels = reader.getArrayChannels();
            heldSamples = reader.getArraySamples();
        }
    }
    else if (targetBuffer != nullptr)
    {
        source = targetBuffer->getArrayOfReadPointers();
        heldChannels = targetBuffer->getNumChannels();
        heldSamples = targetBuffer->getNumSamples();
    }

    try
    {
        return SampleNode::encodeChannels(source, heldChannels, heldSamples, channels, samples, compressed,
                                          level);
    }
    catch (const std::bad_alloc&)
    {
        // The stored text is then empty, and a restore looks for the file at the path instead.
        return {};
    }
}

void SampleManager::storeSampleNode(bool withData)
{
    const auto node = serializeSample(withData);
    if (!state.isValid())
        return;
    auto child = state.getOrCreateChildWithName(nodeType, nullptr);
    // A new text replaces the old one without comparing the two, character by character.
    if (node.hasProperty(SampleNode::base64Data))
        child.removeProperty(SampleNode::base64Data, nullptr);
    // Makes the child's properties equal to the node's, so storing without data also removes
    // samples stored earlier. The null undo manager keeps this out of any undo history.
    child.copyPropertiesAndChildrenFrom(node, nullptr);
}

void SampleManager::removeSampleNode()
{
    if (!state.isValid())
        return;
    const auto child = state.getChildWithName(nodeType);
    if (child.isValid())
        state.removeChild(child, nullptr);
}

// Rebuilds the slot in a fixed order: check the node, drop the old samples, take over the
// information, then get the samples. Stored text is decoded at once; an empty text leads to the
// file at the path, then to its local form, then to a question to the user.
void SampleManager::deSerializeSample()
{
    const auto node = state.getChildWithName(nodeType);
    // Without a child of this name the node is invalid and has no properties, so that case ends
    // here too.
    if (!node.hasProperty(SampleNode::path) || !node.hasProperty(SampleNode::numChannels) ||
        !node.hasProperty(SampleNode::numSamples) || !node.hasProperty(SampleNode::sampleRate))
    {
        clearSample();
        return;
    }

    const auto storedPath = node[SampleNode::path].toString();
    // This is what serializeSample() writes for an empty slot.
    if (storedPath.isEmpty() && node[SampleNode::numChannels].toString() == "0" &&
        node[SampleNode::numSamples].toString() == "0" && node[SampleNode::sampleRate].toString() == "0")
    {
        clearSample();
        return;
    }

    // Negative counts carry no data; a size beyond reason clears the slot rather than allocate.
    const int channels = juce::jmax(0, readInt(node, SampleNode::numChannels));
    const int samples = juce::jmax(0, readInt(node, SampleNode::numSamples));
    if (!SampleNode::isSaneSize(channels, samples))
    {
        clearSample();
        return;
    }

    // Comes before numChannels is overwritten, which the release needs, and before the reader's
    // information is set, which releaseArray() zeroes.
    dropCurrentData();

    path = storedPath;
    numChannels = channels;
    numSamples = samples;
    sampleRate = readInt(node, SampleNode::sampleRate);
    looping = readInt(node, SampleNode::looping);
    loopStart = readInt(node, SampleNode::loopStart);
    loopEnd = readInt(node, SampleNode::loopEnd);

    reader.sampleRate = sampleRate;
    reader.numChannels = numChannels;
    reader.numSamples = numSamples;
    reader.looping = looping;
    reader.loopStart = loopStart;
    reader.loopEnd = loopEnd;
    reader.bitsPerSample = 32;
    reader.filePath = storedPath;
    reader.formatName.clear();
    reader.metadata.clear();

    const bool compressed = node.hasProperty(SampleNode::compressed) && (bool)node[SampleNode::compressed];

    // Stored without data: the information is restored, the target stays without samples and
    // stateRestored() is not called.
    if (!node.hasProperty(SampleNode::base64Data))
        return;

    const auto text = node[SampleNode::base64Data].toString();
    if (text.isEmpty())
    {
        if (storedPath.isEmpty())
            return;
        if (juce::File::isAbsolutePath(storedPath) && juce::File(storedPath).existsAsFile())
        {
            loadSampleFile(juce::File(storedPath));
            return;
        }
        const auto localForm = SampleNode::getLocalForm(storedPath);
        if (localForm.isEmpty())
            return;
        if (juce::File(localForm).existsAsFile())
        {
            loadSampleFile(juce::File(localForm));
            return;
        }
        askToLocate(localForm);
        return;
    }

    // Checked before attachRestoredData() allocates for the stored counts: 2 channels of 48000
    // samples would take 2 * 48000 * 4 = 384000 bytes.
    if (!SampleNode::isWellFormed(text) || !SampleNode::canFill(text, numChannels, numSamples))
    {
        clearSample();
        return;
    }

    if (!attachRestoredData(text, compressed))
    {
        clearSample();
        return;
    }
    setCurrentIdFromPath(storedPath);
    reader.stateRestored();
}

// Decodes into fresh memory first and gives it to the reader only when complete, so a bad text or
// a failed allocation returns false with the target untouched.
bool SampleManager::attachRestoredData(const juce::String& text, bool compressed)
{
    const int channels = numChannels;
    const int samples = numSamples;

    try
    {
        if (arrayMode)
        {
            // The () nulls the channel pointers, so release() can run after any number of
            // allocations; the unique_ptr itself frees only the pointer array, not the channels.
            std::unique_ptr<float*[]> arrays(channels > 0 ? new float*[(size_t)channels]() : nullptr);
            auto release = [&]
            {
                for (int c = 0; c < channels; ++c)
                    delete[] arrays[(size_t)c];
                arrays.reset();
            };
            try
            {
                for (int c = 0; c < channels; ++c)
                    arrays[(size_t)c] = new float[(size_t)samples];
            }
            catch (const std::bad_alloc&)
            {
                release();
                throw;
            }
            if (channels > 0 &&
                !SampleNode::decodeChannels(text, compressed, arrays.get(), channels, samples))
            {
                release();
                return false;
            }

            reader.loadStarted();
            // Looked at after loadStarted(), which a deriving owner may override to change the
            // mode or target.
            if (reader.arrayMode && reader.targetArray != nullptr)
            {
                reader.adoptArray(arrays.release(), channels, samples);
                reader.dataRestored();
            }
            else
            {
                release();
            }
        }
        else if (targetBuffer != nullptr)
        {
            auto restored = SampleData::allocate(channels, samples);
            if (restored == nullptr)
                return false;
            if (channels > 0 &&
                !SampleNode::decodeChannels(text, compressed, restored->getChannels(), channels, samples))
                return false;

            reader.loadStarted();
            if (reader.targetBuffer != nullptr)
            {
                reader.adoptData(std::move(restored));
                reader.dataRestored();
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

void SampleManager::askToLocate(const juce::String& localForm)
{
    const juce::String message =
        "Unable to find the file: \r\n \r\n" + localForm + "\r\n \r\n Manually locate this file?";
    dialogs->askYesNo("File Missing", message, dialogParent.getComponent(),
                      [self = juce::WeakReference<SampleManager>(this)](bool locate)
                      {
                          auto* manager = self.get();
                          if (manager == nullptr)
                              return;
                          // The slot is cleared for either answer and before the chooser opens, so
                          // a cancelled chooser leaves an empty slot.
                          manager->clearSample();
                          if (locate)
                              manager->loadSampleFileMenuButton();
                      });
}

//==================================================================================================
// Restores after the state tree was replaced

void SampleManager::postRestore()
{
    // deSerializeSample() looks at the state when it runs, not when it was posted: after two quick
    // replacements both runs restore the newest tree.
    juce::MessageManager::callAsync(
        [self = juce::WeakReference<SampleManager>(this)]
        {
            if (auto* manager = self.get())
                manager->deSerializeSample();
        });
}

void SampleManager::valueTreeRedirected(juce::ValueTree& tree)
{
    // Compared by address: a redirect counts only for the slot's own tree object, not for an equal
    // one.
    if (&tree == &state)
        postRestore();
}

void SampleManager::loadFromPreset(const juce::ValueTree&)
{
    postRestore();
}

} // namespace Harnwick
