#pragma once

#include <juce_core/juce_core.h>

namespace fenwood
{
class CanvasGUIState;
}

namespace velkor
{

/** The scope that the behaviour items hand to JUCE's expression evaluator: it answers every symbol and
    every function call of a layout expression and never raises an error (what it does not know is 0).
    The owning item fills the fields before each evaluation. Message thread only. */
class NewScope : public juce::Expression::Scope
{
public:
    /** Symbols are answered from the fields below, the play-head properties, the clock, the shared random
        generator and the modifier keys; any other name reads the GUI state property at that path. */
    juce::Expression getSymbolValue(const juce::String& symbol) const override;

    /** The functions of the layout language; an unknown name or a wrong argument count gives 0. */
    double evaluateFunction(const juce::String& functionName, const double* parameters,
                            int numParameters) const override;

    /** The number held by the GUI state property at the path ("group:name"); 0 for a path that names
        nothing. Creates no nodes or properties. */
    double getStateValue(const juce::String& path) const;

    /** Parses the text anew into the expression and evaluates it against this scope. An empty text or one
        that the parser rejects gives 0 (and leaves a constant 0 in the expression); an error raised while
        evaluating gives 0 too. A text longer than maxExpressionLength or nested deeper than
        maxExpressionDepth counts as rejected, before the parser sees it. */
    double parseAndEvaluate(const juce::String& text, juce::Expression& expression) const;

    /** JUCE's parser and the terms it builds recurse once per bracket and per sign in a row ("- - -x"), and
        a long sum is as deep as it has terms: these bound the recursion. The layouts' own expressions
        are a few dozen characters and two brackets deep. */
    static constexpr int maxExpressionLength = 4096;
    static constexpr int maxExpressionDepth = 64;

    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
    double previousA = 0.0, previousB = 0.0, previousC = 0.0, previousD = 0.0;
    double previousOutput = 0.0;
    double width = 0.0, height = 0.0;
    double windowWidth = 0.0, windowHeight = 0.0;
    double mouseX = 0.0, mouseY = 0.0;
    double mouseRelativeX = 0.0, mouseRelativeY = 0.0;
    double mouseDownX = 0.0, mouseDownY = 0.0;
    double mouseSliderX = 0.0, mouseSliderY = 0.0;
    bool mouseIsDown = false;
    bool mouseWasClickedDown = false;
    bool mouseWasClicked = false;
    bool mouseWasDoubleClicked = false;
    bool mouseIsOver = false;
    fenwood::CanvasGUIState* state = nullptr;

private:
    double symbolValue(const juce::String& symbol) const;
};

/** Integer remainder of the layout language: both arguments truncated to 32-bit integers, the remainder
    moved up by the divisor once when negative. A zero divisor, an argument outside the integer range (or
    not a number) and the one quotient that overflows give 0. */
double expressionModulo(double x, double y) noexcept;

} // namespace velkor
