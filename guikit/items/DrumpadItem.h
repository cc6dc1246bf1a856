#pragma once

#include "guikit/GuiItem.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace fenwood
{

/** A grid of pads that play notes on MIDI channel 1 into a keyboard state and light up while their note
    sounds, whoever started it. The keyboard state may call the pads from the audio thread: those calls only
    store atomics, and a 30 Hz timer on the message thread repaints. */
class MidiDrumpadComponent : public juce::Component, private juce::Timer
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x2002200,
        padColourId = 0x2002201,
        padOutlineColourId = 0x2002202,
        padDownColourId = 0x2002203,
        padDownOutlineColourId = 0x2002204,
        touchColourId = 0x2002205
    };

    /** There are 128 notes: a grid never holds more pads. */
    static constexpr int maxPads = 128;

    /** One cell of the grid. */
    class Pad : public juce::Component, private juce::MidiKeyboardState::Listener
    {
    public:
        Pad(MidiDrumpadComponent& owner, int note, int padNumber);
        ~Pad() override;

        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

        int getNote() const noexcept { return note; }
        int getPadNumber() const noexcept { return padNumber; }
        bool isDown() const noexcept { return down.load(); }
        juce::Point<int> getTouchPosition() const noexcept { return touchPosition; }
        float getVelocity() const noexcept { return velocity; }

    private:
        void handleNoteOn(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float) override;
        void handleNoteOff(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float) override;

        MidiDrumpadComponent& owner;
        const int note;
        std::atomic<bool> down{false};
        juce::Point<int> touchPosition;
        float velocity = 0.0f;
        const int padNumber;

        JUCE_DECLARE_NON_COPYABLE(Pad)
    };

    explicit MidiDrumpadComponent(juce::MidiKeyboardState& keyboardState);
    ~MidiDrumpadComponent() override;

    /** Rows and columns of at least 1; the rows are cut so that the grid holds at most 128 pads. Recreates
        the pads. */
    void setGrid(int rows, int columns);
    void setRootNote(int note);
    void setMpcOrder(bool shouldUseMpcOrder);
    void setInvisible(bool shouldBeInvisible);

    /** Deletes the pads and makes them anew from the grid, the order and the root note. */
    void createPads();

    int getRows() const noexcept { return rows; }
    int getColumns() const noexcept { return columns; }
    int getRootNote() const noexcept { return rootNote; }
    bool isInvisible() const noexcept { return invisible; }

    /** The pads in screen order, row by row from the top left. */
    int getNumPads() const noexcept { return static_cast<int>(pads.size()); }
    Pad& getPad(int index) { return *pads[static_cast<size_t>(index)]; }

    /** The pad number of the last pad pressed with the mouse, when one was pressed since the last call. */
    bool takeClickedPad(int& padNumber);

    /** The pad number of the last pad whose note started, when one started since the last call. */
    bool takePlayedPad(int& padNumber);

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** The timer's work: repaints when a pad changed since the last time. */
    void repaintIfNeeded();

private:
    void timerCallback() override { repaintIfNeeded(); }

    juce::MidiKeyboardState& keyboardState;
    int rootNote = 60;
    int rows = 3;
    int columns = 3;
    std::atomic<bool> needsRepaint{true};
    std::vector<std::unique_ptr<Pad>> pads;
    int lastClickedPad = 0;
    std::atomic<int> lastPlayedPad{0};
    bool clicked = false;
    std::atomic<bool> played{false};
    bool mpcOrder = false;
    bool invisible = false;

    JUCE_DECLARE_NON_COPYABLE(MidiDrumpadComponent)
};

/** The layout node type "DrumpadComponent": a drum pad grid on the GUI state's keyboard state that mirrors
    the pressed state of its first 16 pads and the number of the last pad into GUI state properties. */
class DrumpadItem : public GuiItem, private juce::Timer
{
public:
    DrumpadItem(CanvasGUIBuilder& builder, const juce::ValueTree& node);
    ~DrumpadItem() override;

    /** The builder's factory for "DrumpadComponent". */
    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &drumpad; }
    void update() override;
    std::vector<SettableProperty> getSettableProperties() const override;

    MidiDrumpadComponent& getDrumpad() noexcept { return drumpad; }

    /** The timer's work: the last pad and the pressed states into their values. */
    void mirrorPads();

private:
    void timerCallback() override { mirrorPads(); }

    MidiDrumpadComponent drumpad;
    juce::Value padValues[16];
    juce::Value lastPadValue;
    juce::Value followsClicked;
    juce::Value followsPlayed;

    JUCE_DECLARE_NON_COPYABLE(DrumpadItem)
};

} // namespace fenwood
