#pragma once

#include "envelopes/EnvelopeSegment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Harnwick
{

class EnvelopeEditor;

/** Turns the envelope editor's mouse events into edits of its generator's segments.

    Node i (0 .. n-1) is the start of segment i; node n, the end node, is the end of the last segment.
    A drag moves the node pressed in time and value; a double click on the empty inner area adds a node
    there (and the rest of the gesture drags it), a double click on an interior node deletes it. Shift
    toggles time snapping against the editor's default, Ctrl value snapping, both to 16 steps; the grid is
    shown from the moment either turns on until the mouse goes up. Each gesture that changed the envelope
    ends in one undo step: the patch table follows every step, and the state is written once, when the
    gesture ends.

    Message thread only; the editor forwards its events only while a generator is bound. */
class EnvelopeMouseHandler
{
public:
    /** What a mouse-down pressed. */
    enum HitType
    {
        firstNode = 0,    ///< node 0
        firstStepEnd = 1, ///< Step mode: the end point of segment 0
        endNode = 2,      ///< the end node; index n - 1
        interiorNode = 3, ///< node 1 .. n-1 pressed to drag it
        stepEnd = 4,      ///< Step mode: the end point of a segment
        addNode = 5,      ///< double click on the empty inner area; index: the segment split
        deleteNode = 6,   ///< double click on an interior node
        curveArea = 7,    ///< the curve, while dragging in the Exponential or Step mode
        nothing = 8       ///< anything else; index: the segment owning the pointer's time
    };

    struct Hit
    {
        int type = nothing;
        int index = -1;
    };

    explicit EnvelopeMouseHandler(EnvelopeEditor& owner) : editor(owner) {}

    void mouseMove(const juce::MouseEvent& e);
    void mouseExit(const juce::MouseEvent& e);
    void mouseDown(const juce::MouseEvent& e);
    void mouseDrag(const juce::MouseEvent& e);
    void mouseUp(const juce::MouseEvent& e);

    /** Writes what the gesture changed into the state, as one undo step, and ends it. Also called when the
        editor lets go of its generator or goes away in the middle of a gesture. */
    void finishGesture();

    /** The node under a position in the editor (the Step mode's end points by their segment's index, the
        end node by n in every mode), or -1. The first node in list order wins. */
    int findNodeAt(juce::Point<float> position) const;

    /** What a press at the position with the event's click count means. */
    Hit classify(juce::Point<float> position, const juce::MouseEvent& e);

    /** Rounds to the nearest of `divisions` steps, halves away from zero. */
    static float snap(float value, int divisions = gridDivisions);

    bool isMouseDown() const noexcept { return mouseIsDown; }
    bool isNodeHovered() const noexcept { return nodeHover; }
    Hit getHit() const noexcept { return hit; }

    bool allowAddAndDelete = true;
    bool allowFirstNodeValue = true;
    bool allowEndNodeValue = true;
    bool linkFirstAndLast = false;

    static constexpr int gridDivisions = 16;

private:
    /** The pointer in normalised time and value, not clamped. */
    juce::Point<float> normalise(juce::Point<float> position) const;
    bool hasInnerArea() const;
    void updateSnapping(const juce::ModifierKeys& mods);

    void addNodeAt(juce::Point<float> position, float x, float y);
    void deleteHitNode();
    /** Applies one drag event to the segments; the generator's lock is held. */
    void applyDrag(std::vector<EnvelopeSegment>& segments, CurveMode mode, float x, float y,
                   const juce::MouseEvent& e);
    void dragInteriorNode(std::vector<EnvelopeSegment>& segments, int k, float x, float y);
    void dragStepEnd(std::vector<EnvelopeSegment>& segments, int k, float x);

    EnvelopeEditor& editor;

    bool mouseIsDown = false;
    bool dragStarted = false;
    bool nodeHover = false;
    bool added = false, deleted = false, edited = false;
    Hit hit;
    float curveAtMouseDown = 0.0f;
    std::vector<EnvelopeSegment> beforeDrag; // the list before a drag event, to see whether it changed

    JUCE_DECLARE_NON_COPYABLE(EnvelopeMouseHandler)
};

} // namespace Harnwick
