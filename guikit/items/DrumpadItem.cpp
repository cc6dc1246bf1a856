/*
 * Shows a grid of pads that play notes into the canvas state's MIDI keyboard state, and mirrors
 * the pads into bound values. A click goes to the keyboard state, which reports it back to the
 * pads; notes from elsewhere arrive by the same route, so both light a pad alike. The pads raise
 * flags in their owner, which are collected later: by repaintIfNeeded for drawing, by mirrorPads
 * for the values. An update has to set the pad order before the grid, because only rebuilding the
 * pads applies it.
 */
#include "guikit/items/DrumpadItem.h"

#include "guikit/CanvasGUIBuilder.h"

namespace fenwood
{

namespace
{
namespace ids
{
const juce::Identifier padRows("pad-rows");
const juce::Identifier padColumns("pad-columns");
const juce::Identifier padRootNote("pad-root-note");
const juce::Identifier mpcStylePads("mpc-style-pads");
const juce::Identifier invisible("invisible");
const juce::Identifier lastPadValue("last-pad-value");
const juce::Identifier followsClickedValue("follows-clicked-value");
const juce::Identifier followsPlayedValue("follows-played-value");
} // namespace ids

// Clicks play on this channel. The note handlers ignore the channel, so a pad lights for its note
// whichever one it arrives on.
constexpr int midiChannel = 1;

/** A pen's pressure when the event has one, else the fallback. */
float velocityOf(const juce::MouseEvent& e, float fallback)
{
    return e.isPressureValid() ? e.pressure : fallback;
}

/** "value-1" to "value-16". */
juce::Identifier padValueName(int k)
{
    return juce::Identifier("value-" + juce::String(k));
}
} // namespace

//======================================================================================================
MidiDrumpadComponent::Pad::Pad(MidiDrumpadComponent& ownerComponent, int midiNote, int number)
    : owner(ownerComponent), note(midiNote), padNumber(number)
{
    owner.keyboardState.addListener(this);
}

MidiDrumpadComponent::Pad::~Pad()
{
    owner.keyboardState.removeListener(this);
}

void MidiDrumpadComponent::Pad::mouseDown(const juce::MouseEvent& e)
{
    velocity = velocityOf(e, 1.0f);

    // With a root note of 120 and nine pads, the last pad would be note 128, which MIDI does not
    // have: the click still counts, but no note is sent.
    if (juce::isPositiveAndBelow(note, 128))
        owner.keyboardState.noteOn(midiChannel, note, velocity);

    touchPosition = e.getPosition();
    owner.lastClickedPad = padNumber;
    owner.clicked = true;
    owner.needsRepaint = true;
}

void MidiDrumpadComponent::Pad::mouseDrag(const juce::MouseEvent& e)
{
    velocity = velocityOf(e, 1.0f);
    touchPosition = e.getPosition();
    owner.needsRepaint = true;
}

void MidiDrumpadComponent::Pad::mouseUp(const juce::MouseEvent& e)
{
    // Without pen pressure the velocity falls to 0, which shrinks the touch dot to nothing if the
    // note sounds again from elsewhere.
    velocity = velocityOf(e, 0.0f);
    touchPosition = getLocalBounds().getCentre();
    owner.keyboardState.noteOff(midiChannel, note, 1.0f);
    owner.needsRepaint = true;
}

// The keyboard state calls this on whichever thread delivers the note, and for the notes of other
// pads too, so the pad picks out its own and just sets flags. The note's velocity is ignored: the
// dot takes its size from the mouse or pen.
void MidiDrumpadComponent::Pad::handleNoteOn(juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    if (midiNoteNumber != note)
        return;

    down = true;
    // The number is stored before the flag, so that takePlayedPad, once it sees the flag, finds a
    // number already there.
    owner.lastPlayedPad = padNumber;
    owner.played = true;
    owner.needsRepaint = true;
}

void MidiDrumpadComponent::Pad::handleNoteOff(juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    if (midiNoteNumber != note)
        return;

    down = false;
    owner.needsRepaint = true;
}

void MidiDrumpadComponent::Pad::paint(juce::Graphics& g)
{
    if (owner.invisible)
        return;

    // Read once, so that a note arriving during the drawing cannot mix the colours of both states.
    const bool isPressed = down.load();
    const auto area = getLocalBounds().reduced(3).toFloat();

    g.setColour(owner.findColour(isPressed ? padDownColourId : padColourId));
    g.fillRoundedRectangle(area, 3.0f);
    g.setColour(owner.findColour(isPressed ? padDownOutlineColourId : padOutlineColourId));
    g.drawRoundedRectangle(area, 3.0f, 1.0f);

    if (isPressed)
    {
        // Full velocity gives a dot 20 pixels wide, a pen pressure of 0.5 one of 10.
        const float diameter = 20.0f * velocity;
        g.setColour(owner.findColour(touchColourId));
        g.fillEllipse(juce::Rectangle<float>(diameter, diameter).withCentre(touchPosition.toFloat()));
    }
}

//======================================================================================================
MidiDrumpadComponent::MidiDrumpadComponent(juce::MidiKeyboardState& state) : keyboardState(state)
{
    // Set on the component itself, so that findColour has an answer for these ids even when no
    // look-and-feel defines them.
    setColour(backgroundColourId, juce::Colour(0xff555555));
    setColour(padColourId, juce::Colour(0xff008000));
    setColour(padOutlineColourId, juce::Colour(0xff006400));
    setColour(padDownColourId, juce::Colour(0xff90ee90));
    setColour(padDownOutlineColourId, juce::Colour(0xff008000));
    setColour(touchColourId, juce::Colours::orange);

    createPads();
    startTimerHz(30);
}

MidiDrumpadComponent::~MidiDrumpadComponent()
{
    stopTimer();
    // Each pad unregisters through the owner's keyboardState reference, so the pads go while the
    // owner is still whole.
    pads.clear();
}

void MidiDrumpadComponent::setGrid(int newRows, int newColumns)
{
    // Columns are limited first and win; rows get what is left of maxPads. As columns cannot
    // exceed maxPads, the quotient is at least 1, so neither count is ever 0 when resized divides
    // by it.
    columns = juce::jlimit(1, maxPads, newColumns);
    rows = juce::jlimit(1, maxPads / columns, newRows);
    createPads();
}

void MidiDrumpadComponent::setRootNote(int note)
{
    // Pads outside the 128 notes stay silent, whatever the root note; the limit only keeps the sums finite.
    rootNote = juce::jlimit(-1024, 1024, note);
    createPads();
}

void MidiDrumpadComponent::setMpcOrder(bool shouldUseMpcOrder)
{
    // Only stored: the pads keep their numbers until the next createPads.
    mpcOrder = shouldUseMpcOrder;
}

void MidiDrumpadComponent::setInvisible(bool shouldBeInvisible)
{
    invisible = shouldBeInvisible;
    // Asked for directly, because repaintIfNeeded does not repaint an invisible drumpad and the
    // old picture would stay.
    repaint();
}

// Builds new pads for each change of grid or root note, since a pad receives its note and number
// in its constructor.
void MidiDrumpadComponent::createPads()
{
    pads.clear();
    pads.reserve(static_cast<size_t>(rows * columns));

    for (int i = 0; i < rows * columns; ++i)
    {
        // Plain order counts from the top left. MPC order counts from the bottom left: in a 3 by 3
        // grid the first pad made, at the top left, gets 0 + 3 * (3 - 0 - 1) = 6, and the seventh,
        // at the bottom left, gets 0.
        const int padNumber = mpcOrder ? (i % columns) + columns * (rows - i / columns - 1) : i;
        pads.push_back(std::make_unique<Pad>(*this, rootNote + padNumber, padNumber));
    }

    for (auto& pad : pads)
        addAndMakeVisible(*pad);

    // The component's own size has not changed, so JUCE would not lay out the new pads by itself.
    resized();
    needsRepaint = true;
}

bool MidiDrumpadComponent::takeClickedPad(int& padNumber)
{
    if (!clicked)
        return false;

    clicked = false;
    padNumber = lastClickedPad;
    return true;
}

bool MidiDrumpadComponent::takePlayedPad(int& padNumber)
{
    // Clearing the flag before reading the number means that a note landing in between raises it
    // again and is not lost.
    if (!played.exchange(false))
        return false;

    padNumber = lastPlayedPad.load();
    return true;
}

void MidiDrumpadComponent::paint(juce::Graphics& g)
{
    if (!invisible)
        g.fillAll(findColour(backgroundColourId));
}

void MidiDrumpadComponent::resized()
{
    // Whole pixels only: a width of 100 over 3 columns gives cells of 33 and leaves 1 pixel free
    // at the right.
    const int cellWidth = getWidth() / columns;
    const int cellHeight = getHeight() / rows;

    for (size_t k = 0; k < pads.size(); ++k)
    {
        const int i = static_cast<int>(k);
        pads[k]->setBounds(cellWidth * (i % columns), cellHeight * (i / columns), cellWidth, cellHeight);
    }
}

void MidiDrumpadComponent::repaintIfNeeded()
{
    // The flag is cleared even while invisible, so hidden changes do not pile up.
    if (needsRepaint.exchange(false) && !invisible)
        repaint();
}

//======================================================================================================
DrumpadItem::DrumpadItem(CanvasGUIBuilder& owner, const juce::ValueTree& layoutNode)
    : GuiItem(owner, layoutNode), drumpad(owner.getCanvasState().getKeyboardState())
{
    setColourTranslation({{"drumpad-background", MidiDrumpadComponent::backgroundColourId},
                          {"drumpad-fill", MidiDrumpadComponent::padColourId},
                          {"drumpad-outline", MidiDrumpadComponent::padOutlineColourId},
                          {"drumpad-down-fill", MidiDrumpadComponent::padDownColourId},
                          {"drumpad-down-outline", MidiDrumpadComponent::padDownOutlineColourId},
                          {"drumpad-touch", MidiDrumpadComponent::touchColourId}});
    addAndMakeVisible(drumpad);
}

DrumpadItem::~DrumpadItem() = default;

std::unique_ptr<GuiItem> DrumpadItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<DrumpadItem>(builder, node);
}

void DrumpadItem::update()
{
    auto& state = getCanvasState();

    const auto readCount = [this](const juce::Identifier& name)
    {
        const auto value = getProperty(name);
        const int count = value.isVoid() ? 3 : static_cast<int>(value);
        // An undefined count becomes 3; zero, negative numbers and text that is no number become
        // 1.
        return count < 2 ? 1 : count;
    };

    const int rows = readCount(ids::padRows);
    const int columns = readCount(ids::padColumns);
    drumpad.setMpcOrder(static_cast<bool>(getProperty(ids::mpcStylePads)));
    drumpad.setInvisible(static_cast<bool>(getProperty(ids::invisible)));
    drumpad.setGrid(rows, columns);

    // Without a root note the drumpad keeps the one it has. Setting one builds the pads a second
    // time, now with the right notes.
    if (const auto root = getProperty(ids::padRootNote); !root.isVoid())
        drumpad.setRootNote(static_cast<int>(root));

    for (int k = 1; k <= 16; ++k)
        if (const auto path = node[padValueName(k)].toString(); path.isNotEmpty())
            padValues[k - 1].referTo(state.getPropertyAsValue(path));

    if (const auto path = node[ids::lastPadValue].toString(); path.isNotEmpty())
        lastPadValue.referTo(state.getPropertyAsValue(path));

    // Without a property of their own the switches are plain values, so that a binding dropped from the
    // layout never writes into the property it used to name.
    if (const auto path = node[ids::followsClickedValue].toString(); path.isNotEmpty())
        followsClicked.referTo(state.getPropertyAsValue(path));
    else
        followsClicked.referTo(juce::Value(juce::var(1)));

    if (const auto path = node[ids::followsPlayedValue].toString(); path.isNotEmpty())
        followsPlayed.referTo(state.getPropertyAsValue(path));
    else
        followsPlayed.referTo(juce::Value(juce::var(0)));

    startTimerHz(60);
}

// When both switches are on, the played pad is written last and wins. A click that sends a note
// also marks its pad as played, so it can pass through both branches.
void DrumpadItem::mirrorPads()
{
    int padNumber = 0;

    if (static_cast<bool>(followsClicked.getValue()) && drumpad.takeClickedPad(padNumber))
        lastPadValue = padNumber;

    if (static_cast<bool>(followsPlayed.getValue()) && drumpad.takePlayedPad(padNumber))
        lastPadValue = padNumber;

    // Values beyond the grid are written as false: 3 by 3 pads leave value-10 to value-16 off.
    // Pads after the sixteenth have no value.
    for (int k = 1; k <= 16; ++k)
        padValues[k - 1] = drumpad.getNumPads() >= k && drumpad.getPad(k - 1).isDown();
}

std::vector<SettableProperty> DrumpadItem::getSettableProperties() const
{
    // The 3s match the count that update falls back to.
    std::vector<SettableProperty> list = {
        {node, ids::padColumns, SettableProperty::number, 3, {}},
        {node, ids::padRows, SettableProperty::number, 3, {}},
        {node, ids::padRootNote, SettableProperty::number, 64, {}},
    };

    const auto propertiesMenu = builder.createPropertiesMenuLambda();

    for (int k = 1; k <= 16; ++k)
        list.push_back({node, padValueName(k), SettableProperty::choice, 1.0, propertiesMenu});

    for (const auto* name : {&ids::lastPadValue, &ids::followsClickedValue, &ids::followsPlayedValue})
        list.push_back({node, *name, SettableProperty::choice, 1.0, propertiesMenu});

    list.push_back({node, ids::mpcStylePads, SettableProperty::toggle, {}, {}});
    list.push_back({node, ids::invisible, SettableProperty::toggle, {}, {}});
    return list;
}

} // namespace fenwood
