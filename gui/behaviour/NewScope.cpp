/*
 * Evaluates the text of a layout expression to a double, using juce::Expression for the grammar
 * and this scope for names and functions. parseAndEvaluate() first rejects texts that are too long
 * or too deeply nested, then parses and evaluates; during evaluation JUCE calls back into
 * getSymbolValue() and evaluateFunction(). Symbols come from tables of built-in names, and other
 * names are read as paths into the GUI state tree. Failures such as an unknown function, a wrong
 * argument count or a missing property give 0 instead of an error. The caller fills the scope's
 * fields and state pointer before evaluating.
 */
#include "gui/behaviour/NewScope.h"

#include "guikit/CanvasGUIState.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <climits>
#include <cmath>
#include <limits>

namespace velkor
{

namespace
{
enum class Symbol
{
    a,
    b,
    c,
    d,
    random,
    pi,
    previousA,
    previousB,
    previousC,
    previousD,
    previousOutput,
    systemTime,
    transportBars,
    transportSeconds,
    transportPlaying,
    bpm,
    platform,
    width,
    height,
    windowWidth,
    windowHeight,
    dontOutput,
    shiftIsDown,
    controlIsDown,
    mouseX,
    mouseY,
    mouseRelativeX,
    mouseRelativeY,
    mouseIsDown,
    mouseWasClickedDown,
    mouseWasClicked,
    mouseWasDoubleClicked,
    mouseIsOver,
    mouseSliderX,
    mouseSliderY,
    statePath
};

struct SymbolName
{
    const char* name;
    Symbol symbol;
};

// Tested in this order; names that begin with "mouse" are then tried against the second table only.
const SymbolName generalSymbols[] = {
    {"a", Symbol::a},
    {"b", Symbol::b},
    {"c", Symbol::c},
    {"d", Symbol::d},
    {"random", Symbol::random},
    {"pi", Symbol::pi},
    {"previous_a", Symbol::previousA},
    {"previous_b", Symbol::previousB},
    {"previous_c", Symbol::previousC},
    {"previous_d", Symbol::previousD},
    {"previous_output", Symbol::previousOutput},
    {"system_time", Symbol::systemTime},
    {"transport_bars", Symbol::transportBars},
    {"transport_seconds", Symbol::transportSeconds},
    {"transport_playing", Symbol::transportPlaying},
    {"bpm", Symbol::bpm},
    {"platform", Symbol::platform},
    {"width", Symbol::width},
    {"height", Symbol::height},
    {"window_width", Symbol::windowWidth},
    {"window_height", Symbol::windowHeight},
    {"dont_output", Symbol::dontOutput},
    {"shift_is_down", Symbol::shiftIsDown},
    {"control_is_down", Symbol::controlIsDown},
};

// Reached only through the "mouse" prefix test in classify(), so a name added here must begin with
// that word.
const SymbolName mouseSymbols[] = {
    {"mouse_x", Symbol::mouseX},
    {"mouse_y", Symbol::mouseY},
    {"mouse_relative_x", Symbol::mouseRelativeX},
    {"mouse_relative_y", Symbol::mouseRelativeY},
    {"mouse_is_down", Symbol::mouseIsDown},
    {"mouse_was_clicked_down", Symbol::mouseWasClickedDown},
    {"mouse_was_clicked", Symbol::mouseWasClicked},
    {"mouse_was_double_clicked", Symbol::mouseWasDoubleClicked},
    {"mouse_is_over", Symbol::mouseIsOver},
    {"mouse_slider_x", Symbol::mouseSliderX},
    {"mouse_slider_y", Symbol::mouseSliderY},
};

// Matches the whole name, case included. On a miss found is left untouched, which lets classify()
// try one table after the other.
template <size_t size>
bool findSymbol(const SymbolName (&table)[size], const juce::String& name, Symbol& found)
{
    for (const auto& entry : table)
    {
        if (name == entry.name)
        {
            found = entry.symbol;
            return true;
        }
    }

    return false;
}

// A name in neither table counts as a state path, so a misspelt symbol raises no error but reads a
// property, giving 0 if there is none. Built-in names win: "width" does not reach a root property
// called width.
Symbol classify(const juce::String& name)
{
    Symbol found = Symbol::statePath;

    if (findSymbol(generalSymbols, name, found))
        return found;

    if (name.startsWith("mouse") && findSymbol(mouseSymbols, name, found))
        return found;

    return Symbol::statePath;
}

enum class Function
{
    min,
    max,
    sin,
    cos,
    tan,
    abs,
    logicalNot,
    round,
    roundUp,
    roundDown,
    squareRoot,
    degreesToRadians,
    radiansToDegrees,
    greaterThan,
    greaterThanOrEqual,
    lessThan,
    lessThanOrEqual,
    equalTo,
    notEqualTo,
    logicalAnd,
    logicalOr,
    modulo,
    wrap,
    clipMin,
    clipMax,
    clip,
    mix,
    scale,
    select,
    unknown
};

struct FunctionEntry
{
    const char* name;
    Function function;
    // The argument count the function takes; -n means n or more.
    int arguments;
};

// evaluateFunction() relies on these counts before it indexes the arguments, so an entry must ask
// for at least as many as its case reads. The -3 of select stands for the index and two or more
// values.
const FunctionEntry functions[] = {
    {"min", Function::min, -1},
    {"max", Function::max, -1},
    {"sin", Function::sin, 1},
    {"cos", Function::cos, 1},
    {"tan", Function::tan, 1},
    {"abs", Function::abs, 1},
    {"not", Function::logicalNot, 1},
    {"round", Function::round, 1},
    {"round_up", Function::roundUp, 1},
    {"round_down", Function::roundDown, 1},
    {"square_root", Function::squareRoot, 1},
    {"degrees_to_radians", Function::degreesToRadians, 1},
    {"radians_to_degrees", Function::radiansToDegrees, 1},
    {"greater_than", Function::greaterThan, 2},
    {"greater_than_or_equal", Function::greaterThanOrEqual, 2},
    {"less_than", Function::lessThan, 2},
    {"less_than_or_equal", Function::lessThanOrEqual, 2},
    {"equal_to", Function::equalTo, 2},
    {"not_equal_to", Function::notEqualTo, 2},
    {"and", Function::logicalAnd, 2},
    {"or", Function::logicalOr, 2},
    {"modulo", Function::modulo, 2},
    {"wrap", Function::wrap, 2},
    {"clip_min", Function::clipMin, 2},
    {"clip_max", Function::clipMax, 2},
    {"clip", Function::clip, 3},
    {"mix", Function::mix, 3},
    {"scale", Function::scale, 5},
    {"select", Function::select, -3},
};

const FunctionEntry* findFunction(const juce::String& name)
{
    for (const auto& entry : functions)
        if (name == entry.name)
            return &entry;

    return nullptr;
}

double flag(bool condition) noexcept
{
    return condition ? 1.0 : 0.0;
}

/** The value truncated toward zero, when that fits a 32-bit integer; false for NaN and out-of-range. */
bool truncateToInt(double value, int& result) noexcept
{
    const double truncated = std::trunc(value);

    // Converting a double outside the int range is undefined behaviour, so the test comes before
    // the cast. It is negated so that NaN, which fails both comparisons, is rejected as well.
    if (!(truncated >= (double)INT_MIN && truncated <= (double)INT_MAX))
        return false;

    result = (int)truncated;
    return true;
}

/** The index that select takes for i: round(i) halves away from zero, clamped to 0 .. last. An index
    that is not a number or lies beyond the 32-bit range takes the first value. */
int selectIndex(double i, int last) noexcept
{
    const double rounded = std::round(i);

    // The range is tested before the cast, as in truncateToInt(); clamping alone would come too
    // late, since the cast to int happens first.
    if (!(rounded >= (double)INT_MIN && rounded <= (double)INT_MAX))
        return 0;

    return juce::jlimit(0, last, (int)rounded);
}

// One generator serves all scopes. juce::Random does no locking, so expressions must be evaluated
// on one thread.
juce::Random& sharedRandom()
{
    static juce::Random random;
    return random;
}
} // namespace

double expressionModulo(double x, double y) noexcept
{
    // Both operands lose their fraction before dividing, so a divisor of 0.5 becomes 0 and the
    // result is 0.
    int dividend = 0, divisor = 0;

    if (!truncateToInt(x, dividend) || !truncateToInt(y, divisor) || divisor == 0)
        return 0.0;

    // INT_MIN / -1 overflows (and traps); its remainder is 0.
    if (divisor == -1)
        return 0.0;

    int remainder = dividend % divisor;

    // C++ gives the remainder the sign of the dividend; adding the divisor moves it into range for
    // a positive divisor. For -7.9 and 3, -7 % 3 is -1, which becomes 2.
    if (remainder < 0)
        remainder += divisor;

    return (double)remainder;
}

juce::Expression NewScope::getSymbolValue(const juce::String& symbol) const
{
    // The value is wrapped as a constant, so JUCE has no further symbols to resolve in it.
    return juce::Expression(symbolValue(symbol));
}

double NewScope::symbolValue(const juce::String& name) const
{
    switch (classify(name))
    {
    case Symbol::a:
        return a;
    case Symbol::b:
        return b;
    case Symbol::c:
        return c;
    case Symbol::d:
        return d;
    case Symbol::random:
        return (double)sharedRandom().nextFloat();
    case Symbol::pi:
        // Pi in float precision, widened to double. It differs from degrees_to_radians(180), so
        // equal_to() on the two gives 0.
        return (double)juce::MathConstants<float>::pi;
    case Symbol::previousA:
        return previousA;
    case Symbol::previousB:
        return previousB;
    case Symbol::previousC:
        return previousC;
    case Symbol::previousD:
        return previousD;
    case Symbol::previousOutput:
        return previousOutput;
    case Symbol::systemTime:
        return juce::Time::getMillisecondCounterHiRes();
    case Symbol::transportBars:
        return getStateValue("playhead:timeInBars");
    case Symbol::transportSeconds:
        return getStateValue("playhead:timeInSeconds");
    case Symbol::transportPlaying:
        // A standalone application counts as playing whatever the state holds; elsewhere the
        // playhead property decides.
        return juce::JUCEApplicationBase::isStandaloneApp() ? 1.0 : getStateValue("playhead:isPlaying");
    case Symbol::bpm:
    {
        // A missing tempo also reads as 0, so 120 stands in for it and expressions can divide by
        // bpm.
        const double bpm = getStateValue("playhead:bpm");
        return bpm == 0.0 ? 120.0 : bpm;
    }
    case Symbol::platform:
        return 1.0;
    case Symbol::width:
        return width;
    case Symbol::height:
        return height;
    case Symbol::windowWidth:
        return windowWidth;
    case Symbol::windowHeight:
        return windowHeight;
    case Symbol::dontOutput:
        // NaN carries through arithmetic, but comparisons such as greater_than turn it into 0, and
        // select takes its first value for a NaN index.
        return std::numeric_limits<double>::quiet_NaN();
    case Symbol::shiftIsDown:
        // Reads the modifier keys as they are at evaluation, not as they were in the mouse event
        // that led to it.
        return flag(juce::ModifierKeys::currentModifiers.isShiftDown());
    case Symbol::controlIsDown:
        return flag(juce::ModifierKeys::currentModifiers.isCtrlDown());
    case Symbol::mouseX:
        return mouseX;
    case Symbol::mouseY:
        return mouseY;
    case Symbol::mouseRelativeX:
        return mouseRelativeX;
    case Symbol::mouseRelativeY:
        return mouseRelativeY;
    case Symbol::mouseIsDown:
        return flag(mouseIsDown);
    case Symbol::mouseWasClickedDown:
        return flag(mouseWasClickedDown);
    case Symbol::mouseWasClicked:
        return flag(mouseWasClicked);
    case Symbol::mouseWasDoubleClicked:
        return flag(mouseWasDoubleClicked);
    case Symbol::mouseIsOver:
        return flag(mouseIsOver);
    case Symbol::mouseSliderX:
        return mouseSliderX;
    case Symbol::mouseSliderY:
        return mouseSliderY;
    case Symbol::statePath:
        break;
    }

    return name.isEmpty() ? 0.0 : getStateValue(name);
}

double NewScope::evaluateFunction(const juce::String& functionName, const double* p, int count) const
{
    const auto* entry = findFunction(functionName);

    if (entry == nullptr || p == nullptr || count <= 0)
        return 0.0;

    // A positive entry needs exactly that many arguments, a negative one at least that many: sin
    // with two gives 0, select with three passes. The cases below depend on this to stay inside p.
    if (entry->arguments > 0 ? count != entry->arguments : count < -entry->arguments)
        return 0.0;

    switch (entry->function)
    {
    case Function::min:
    {
        double running = p[0];

        // The negated comparison lets the later argument win when either side is NaN: min(NaN, 1)
        // is 1, min(1, NaN) is NaN. max works the same way.
        for (int i = 1; i < count; ++i)
            if (!(running < p[i]))
                running = p[i];

        return running;
    }
    case Function::max:
    {
        double running = p[0];

        for (int i = 1; i < count; ++i)
            if (!(running > p[i]))
                running = p[i];

        return running;
    }
    case Function::sin:
        return std::sin(p[0]);
    case Function::cos:
        return std::cos(p[0]);
    case Function::tan:
        return std::tan(p[0]);
    case Function::abs:
        return std::abs(p[0]);
    case Function::logicalNot:
        // Truth means greater than 0 here and in "and" and "or", so negative numbers are false:
        // not(-1) is 1.
        return flag(p[0] <= 0.0);
    case Function::round:
        return std::round(p[0]);
    case Function::roundUp:
        return std::ceil(p[0]);
    case Function::roundDown:
        return std::floor(p[0]);
    case Function::squareRoot:
        return std::sqrt(p[0]);
    case Function::degreesToRadians:
        return p[0] * 0.017453292519943295;
    case Function::radiansToDegrees:
        return p[0] * 57.29577951308232;
    case Function::greaterThan:
        return flag(p[0] > p[1]);
    case Function::greaterThanOrEqual:
        return flag(p[0] >= p[1]);
    case Function::lessThan:
        return flag(p[0] < p[1]);
    case Function::lessThanOrEqual:
        return flag(p[0] <= p[1]);
    case Function::equalTo:
        return flag(p[0] == p[1]);
    case Function::notEqualTo:
        return flag(p[0] != p[1]);
    case Function::logicalAnd:
        return flag(p[0] > 0.0 && p[1] > 0.0);
    case Function::logicalOr:
        return flag(p[0] > 0.0 || p[1] > 0.0);
    case Function::modulo:
        return expressionModulo(p[0], p[1]);
    case Function::wrap:
        // Unlike modulo this keeps fractions, and the result takes the sign of the first argument:
        // wrap(2.5, 1) is 0.5.
        return std::fmod(p[0], p[1]);
    case Function::clipMin:
        return p[0] < p[1] ? p[1] : p[0];
    case Function::clipMax:
        return p[1] < p[0] ? p[1] : p[0];
    case Function::clip:
        // The order is value, low, high, and the low end is tested first, so it wins for a value
        // below it even if the ends are swapped. clip(5, 0, 1) is 1.
        return p[0] < p[1] ? p[1] : (p[2] < p[0] ? p[2] : p[0]);
    case Function::mix:
        // The fraction comes first, then the two ends: mix(0.25, 10, 20) is 10 * 0.25 + 10 = 12.5.
        // Fractions outside 0 to 1 extrapolate.
        return std::fma(p[2] - p[1], p[0], p[1]);
    case Function::scale:
        // Maps p[1] .. p[2] onto p[3] .. p[4] without clamping: scale(5, 0, 10, 100, 200) is 150,
        // and 15 in place of 5 gives 250.
        return p[3] + (p[0] - p[1]) * (p[4] - p[3]) / (p[2] - p[1]);
    case Function::select:
        // The values start at p[1], so the last index is count - 2. In select(1.5, 10, 20, 30) the
        // count is 4 and 1.5 rounds to 2, which picks p[3], 30.
        return p[1 + selectIndex(p[0], count - 2)];
    case Function::unknown:
        break;
    }

    return 0.0;
}

double NewScope::getStateValue(const juce::String& path) const
{
    if (state == nullptr)
        return 0.0;

    juce::StringArray parts;
    parts.addTokens(path, ":", {});
    // Dropping empty parts makes "a::b" equal to "a:b" and keeps an empty name from reaching
    // juce::Identifier, which does not allow one. A path of colons alone leaves no parts and gives
    // 0.
    parts.removeEmptyStrings(false);

    if (parts.isEmpty())
        return 0.0;

    auto node = state->getPropertyRoot();

    // All parts but the last name child nodes: "playhead:bpm" goes to the child playhead and reads
    // its property bpm. The walk stops at the first missing child.
    for (int i = 0; i < parts.size() - 1 && node.isValid(); ++i)
        node = node.getChildWithName(parts[i]);

    if (!node.isValid())
        return 0.0;

    // A missing property yields a void var, which converts to 0.
    return (double)node[juce::Identifier(parts[parts.size() - 1])];
}

namespace
{
/** The deepest the text nests: open brackets plus the signs in a row at any point. */
int nestingOf(const juce::String& text)
{
    int open = 0, signs = 0, deepest = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        // The floor of 0 keeps surplus closing brackets from hiding later opening ones: ")))((("
        // still counts as 3 deep.
        if (c == '(')
            ++open;
        else if (c == ')')
            open = juce::jmax(0, open - 1);

        // Signs count because a run of unary signs nests like brackets do. Whitespace does not end
        // a run, so "(- -a" reaches 3: one bracket and two signs.
        if (c == '+' || c == '-')
            ++signs;
        else if (!juce::CharacterFunctions::isWhitespace(c))
            signs = 0;

        deepest = juce::jmax(deepest, open + signs);
    }

    return deepest;
}
} // namespace

double NewScope::parseAndEvaluate(const juce::String& text, juce::Expression& expression) const
{
    // These limits have to come before the parser, which recurses for nested brackets and signs
    // and could exhaust the stack on a deep text. A text exactly at either limit is accepted.
    if (text.isEmpty() || text.length() > maxExpressionLength || nestingOf(text) > maxExpressionDepth)
    {
        expression = juce::Expression();
        return 0.0;
    }

    // JUCE's parser leaves no term behind for a text it rejects, and evaluating that would read through a
    // null pointer; a rejected text counts as an empty one.
    juce::String parseError;
    juce::Expression parsed(text, parseError);

    if (parseError.isNotEmpty())
    {
        expression = juce::Expression();
        return 0.0;
    }

    // The caller's expression is replaced only after a successful parse; the rejecting paths reset
    // it to the default, so no earlier expression remains in it.
    expression = std::move(parsed);

    juce::String evaluationError;
    // The error text is not passed on: JUCE returns 0 when evaluation fails, which matches what
    // rejected texts give.
    return expression.evaluate(*this, evaluationError);
}

} // namespace velkor
