/*
 * Checks the expression evaluator by giving it short texts and comparing the numbers that come
 * back. Values reach an expression in three ways: from plain fields of the scope, from properties
 * of the GUI state it points to, and from process-wide JUCE statics such as the current modifier
 * keys. Tests that change such a static put the old value back, because it outlives the fixture.
 * The remaining tests cover state lookups that must not create nodes, and texts that are rejected
 * for their syntax, depth or length and then count as 0.
 */
#include "gui/behaviour/NewScope.h"
#include "guikit/CanvasGUIState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velkor::NewScope;

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The scope keeps a plain pointer to the state, so the state is declared first: members are
// destroyed in reverse order, and the pointer stays valid for as long as the scope exists.
struct ScopeTest : testing::Test
{
    ScopeTest() { scope.state = &state; }

    double eval(const juce::String& text)
    {
        // A new expression for each call, so no result can come from a text parsed earlier.
        juce::Expression expression;
        return scope.parseAndEvaluate(text, expression);
    }

    fenwood::CanvasGUIState state;
    NewScope scope;
};

/** Equal as the results should be: the same number, both NaN, or the same infinity. */
bool same(double expected, double actual)
{
    // NaN compares unequal even to itself, so it needs its own branch; infinities compare
    // correctly with ==.
    if (std::isnan(expected))
        return std::isnan(actual);

    return expected == actual;
}
} // namespace

TEST_F(ScopeTest, FunctionsAndConstants)
{
    struct Case
    {
        const char* text;
        double expected;
    };

    // The select index counts from 0, is rounded and then clamped: 2.5 becomes 3 and picks 40, 9
    // picks the last value. An index that is NaN, infinite or beyond the int range picks the
    // first. modulo drops the fractions and adds the divisor once to a negative remainder: -7 and
    // 3 leave -1, giving 2, while -7 and -3 leave -1, giving -4. A divisor of 0.5 becomes 0 and
    // yields 0. With NaN among its arguments, min depends on their order, as the two rows show.
    const Case cases[] = {
        {"pi", 3.1415927410125732},
        {"platform", 1},
        {"1 + 2 * 3 - -4 / 2", 9},
        {"select(2.5, 10, 20, 30, 40)", 40},
        {"select(-1, 10, 20)", 10},
        {"select(9, 10, 20)", 20},
        {"select(1, 10)", 0},
        {"select(5000000000, 10, 20)", 10},
        {"select(-5000000000, 10, 20)", 10},
        {"select(dont_output, 10, 20)", 10},
        {"select(1/0, 10, 20)", 10},
        {"round(-2.5)", -3},
        {"round(0.5)", 1},
        {"round(1e300)", 1e300},
        {"round_up(0.2)", 1},
        {"round_down(-0.5)", -1},
        {"clip(0.5, 1, 0)", 1},
        {"clip(2, 0, 1)", 1},
        {"clip_min(0.2, 0.5)", 0.5},
        {"clip_max(0.7, 0.5)", 0.5},
        {"and(0.5, 1)", 1},
        {"and(0, 1)", 0},
        {"or(-1, 0)", 0},
        {"or(0, 0.1)", 1},
        {"not(0)", 1},
        {"not(dont_output)", 0},
        {"min(3)", 3},
        {"min()", 0},
        {"min(4, 2, 3)", 2},
        {"max(4, 2, 9)", 9},
        {"min(1, dont_output)", notANumber},
        {"min(dont_output, 5)", 5},
        {"mix(0.5, 0, 1)", 0.5},
        {"mix(equal_to(a,0),0,0.5)", 0.5},
        {"scale(5, 0, 10, 100, 200)", 150},
        {"scale(1, 1, 1, 0, 1)", notANumber},
        {"scale(2, 1, 1, 0, 1)", inf},
        {"wrap(-1, 3)", -1},
        {"wrap(1, 0)", notANumber},
        {"modulo(7.9, 3)", 1},
        {"modulo(-7, 3)", 2},
        {"modulo(-7, -3)", -4},
        {"modulo(7, -3)", 1},
        {"modulo(5, 0.5)", 0},
        {"modulo(-2147483648, -1)", 0},
        {"modulo(3000000000, 7)", 0},
        {"modulo(7, dont_output)", 0},
        {"modulo(-2147483648.5, 5)", 2},
        {"greater_than(2, 1)", 1},
        {"greater_than_or_equal(1, 1)", 1},
        {"less_than(2, 1)", 0},
        {"less_than_or_equal(1, 2)", 1},
        {"equal_to(dont_output, dont_output)", 0},
        {"not_equal_to(dont_output, 1)", 1},
        {"less_than(dont_output, 1)", 0},
        {"abs(-2)", 2},
        {"square_root(9)", 3},
        {"degrees_to_radians(180)", 180 * 0.017453292519943295},
        {"radians_to_degrees(1)", 57.29577951308232},
        {"sin(0) + cos(0) + tan(0)", 1},
        {"mix(1, 2)", 0},
        {"unknown_function(1)", 0},
        {"dont_output", notANumber},
        // Rejected texts give 0 like an empty one.
        {"", 0},
        {"1+", 0},
        {"mix(a,", 0},
        {"a b", 0},
        {"(1", 0},
        {"*", 0},
        // A dotted name is an evaluation error.
        {"a.b + 1", 0},
    };

    // Makes equal_to(a,0) yield 1, so that the mix row using it ends at its last argument, 0.5.
    scope.a = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const double result = eval(c.text);
        EXPECT_TRUE(same(c.expected, result)) << "got " << result;
    }
}

TEST_F(ScopeTest, SymbolsReadTheFieldsAndTheState)
{
    // Each field gets a different value, and the sum below gives each its own decimal digit: 1 +
    // 20 + 300 + 4000 = 4321. Two swapped symbols would change the result.
    scope.a = 1;
    scope.b = 2;
    scope.c = 3;
    scope.d = 4;
    scope.previousA = 10;
    scope.previousD = 40;
    scope.previousOutput = 7;
    scope.width = 30;
    scope.height = 20;
    scope.windowWidth = 800;
    scope.windowHeight = 600;
    scope.mouseX = 0.25;
    scope.mouseRelativeY = -0.5;
    scope.mouseSliderX = 0.7;
    scope.mouseIsOver = true;
    scope.mouseWasClicked = true;

    EXPECT_EQ(eval("a + b * 10 + c * 100 + d * 1000"), 4321);
    EXPECT_EQ(eval("previous_a + previous_d + previous_output"), 57);
    EXPECT_EQ(eval("width * height + window_width + window_height"), 2000);
    EXPECT_DOUBLE_EQ(eval("mouse_x + mouse_relative_y + mouse_slider_x"), 0.45);
    // The flags are weighted like bits: over (1) and clicked (2) make 3, and either of the two
    // flags left unset would add 4 or 8 if it read as true.
    EXPECT_EQ(eval("mouse_is_over + mouse_was_clicked * 2 + mouse_is_down * 4 + mouse_was_clicked_down * 8"),
              3);

    // bpm falls back to 120 while the play head reports nothing.
    EXPECT_EQ(eval("bpm"), 120);
    // A tempo of 0 counts as no report too, so the fallback stays.
    state.getPropertyAsValue("playhead:bpm").setValue(0.0);
    EXPECT_EQ(eval("bpm"), 120);
    state.getPropertyAsValue("playhead:bpm").setValue(97.5);
    state.getPropertyAsValue("playhead:timeInBars").setValue(3.25);
    state.getPropertyAsValue("playhead:timeInSeconds").setValue(8.0);
    state.getPropertyAsValue("playhead:isPlaying").setValue(true);
    EXPECT_EQ(eval("bpm"), 97.5);
    EXPECT_EQ(eval("transport_bars + transport_seconds"), 11.25);
    EXPECT_EQ(eval("transport_playing"), 1);

    // A standalone app always plays; a plug-in follows the host's play head.
    state.getPropertyAsValue("playhead:isPlaying").setValue(false);
    EXPECT_EQ(eval("transport_playing"), 0);
    // JUCE regards the process as a standalone app when this static pointer is set, so a function
    // that is never meant to be called is enough. The checks up to the restore are EXPECTs, which
    // do not leave the test early and skip it.
    const auto savedCreate = juce::JUCEApplicationBase::createInstance;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    EXPECT_EQ(eval("transport_playing"), 1);
    juce::JUCEApplicationBase::createInstance = savedCreate;

    // Other names are state properties directly below the root; "mouse..." names too when they are not
    // mouse symbols.
    state.getPropertyAsValue("level").setValue(0.75);
    state.getPropertyAsValue("mouse_foo").setValue(5);
    // A text property counts with its leading number, here 12.5, so the sum is 0.75 + 5 + 12.5 =
    // 18.25.
    state.getPropertyAsValue("label").setValue("12.5 dB");
    EXPECT_EQ(eval("level + mouse_foo + label"), 18.25);
    EXPECT_EQ(eval("nothing_here"), 0);

    // Taken before the evaluation from the same millisecond clock, so the symbol can only be equal
    // or later.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    EXPECT_GE(eval("system_time"), before);

    for (int i = 0; i < 100; ++i)
    {
        const double r = eval("random");
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

TEST_F(ScopeTest, ModifierKeys)
{
    // The modifiers are static and shared by the whole process, so they are restored at the end
    // for the tests that follow.
    const auto saved = juce::ModifierKeys::currentModifiers;

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(eval("shift_is_down * 10 + control_is_down"), 10);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ(eval("shift_is_down * 10 + control_is_down"), 1);
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ(eval("shift_is_down * 10 + control_is_down"), 0);

    juce::ModifierKeys::currentModifiers = saved;
}

TEST_F(ScopeTest, StateValuePathsCreateNothing)
{
    state.getPropertyAsValue("child:prop").setValue(2.5);
    state.getPropertyAsValue("child:flag").setValue(true);
    // A ValueTree is a reference to shared data, so this root would show any node added by the
    // lookups below. The XML text is an independent copy to compare with.
    auto root = state.getPropertyRoot();
    const auto before = root.toXmlString();

    EXPECT_EQ(scope.getStateValue("child:prop"), 2.5);
    EXPECT_EQ(scope.getStateValue("::child:::prop:"), 2.5); // empty parts are dropped
    EXPECT_EQ(scope.getStateValue("child:flag"), 1.0);
    EXPECT_EQ(scope.getStateValue(":::"), 0.0);
    EXPECT_EQ(scope.getStateValue(""), 0.0);
    EXPECT_EQ(scope.getStateValue("missing:prop"), 0.0);
    EXPECT_EQ(scope.getStateValue("child:missing"), 0.0);
    // "prop" is a property and not a child node, so a path cannot lead through it.
    EXPECT_EQ(scope.getStateValue("child:prop:deeper"), 0.0);

    EXPECT_EQ(root.toXmlString(), before);
    EXPECT_FALSE(root.getChildWithName("missing").isValid());

    // A scope that was never given a state reads every path as 0 instead of following a null
    // pointer.
    NewScope withoutState;
    EXPECT_EQ(withoutState.getStateValue("child:prop"), 0.0);
}

TEST_F(ScopeTest, TheExpressionIsReplacedByEachParse)
{
    juce::Expression expression(5.0);
    EXPECT_EQ(scope.parseAndEvaluate("2 * 3", expression), 6);
    EXPECT_EQ(expression.toString(), "2 * 3");

    // A failed parse must also overwrite the caller's expression: it evaluates to 0 afterwards,
    // not to the 6 of the text before.
    EXPECT_EQ(scope.parseAndEvaluate("1+", expression), 0);
    EXPECT_EQ(expression.evaluate(), 0);
}

// JUCE's parser recurses once per bracket and per sign in a row: 100,000 opening brackets overflowed the
// stack while the editor was made. Such texts count as texts that do not parse, and the limits leave
// every sensible expression alone.
TEST_F(ScopeTest, TooDeepOrTooLongCountsAsNotParsing)
{
    // wrapped(2, "1") gives "((1))".
    const auto wrapped = [](int depth, const juce::String& inner)
    { return juce::String::repeatedString("(", depth) + inner + juce::String::repeatedString(")", depth); };
    // A sum of n terms has 2n - 1 characters and the value n: sum(3) is "1+1+1".
    const auto sum = [](int terms) { return "1" + juce::String::repeatedString("+1", terms - 1); };

    // The expected 2048 is half the length limit. That many terms take 4095 characters, so one
    // blank fills the limit of 4096 exactly and a second one exceeds it. Signs at the depth limit
    // give 1 and not -1 because their number is even. In the last row a is not 7, so mix gives 0
    // and the rest is 3 * 2 = 6.
    const struct
    {
        const char* what;
        juce::String text;
        double expected;
    } cases[] = {
        {"100,000 opening brackets", juce::String::repeatedString("(", 100000), 0.0},
        {"100,000 brackets around a number", wrapped(100000, "1"), 0.0},
        {"100,000 signs in a row", juce::String::repeatedString("-", 100000) + "1", 0.0},
        {"100,000 signs with blanks", juce::String::repeatedString("- ", 100000) + "1", 0.0},
        {"a sum of 100,000 terms", sum(100000), 0.0},
        {"brackets one beyond the limit", wrapped(NewScope::maxExpressionDepth + 1, "1"), 0.0},
        {"brackets at the limit", wrapped(NewScope::maxExpressionDepth, "1"), 1.0},
        {"signs at the limit", juce::String::repeatedString("-", NewScope::maxExpressionDepth) + "1", 1.0},
        {"a sum as long as allowed", sum(NewScope::maxExpressionLength / 2) + " ", 2048.0},
        {"one character beyond", sum(NewScope::maxExpressionLength / 2) + "  ", 0.0},
        {"a layout's expression", "mix(equal_to(a,7),0,0.5) + (1 - -2) * (3 + (4 - 5))", 6.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts at 5 so that an expression left untouched by a rejected text would be noticed.
        juce::Expression expression(5.0);
        EXPECT_EQ(scope.parseAndEvaluate(c.text, expression), c.expected);
        // Only the rejected rows expect 0, so this picks out exactly those.
        if (c.expected == 0.0)
        {
            EXPECT_EQ(expression.evaluate(), 0.0) << "no term is left from an earlier parse";
        }
    }
}
