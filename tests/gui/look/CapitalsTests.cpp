#include "gui/look/Capitals.h"

#include "support/ProcessLocale.h"

#include <gtest/gtest.h>

using velkor::toCapitals;

namespace
{
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}
} // namespace

TEST(Capitals, EveryLetterWithACapitalBecomesItInEveryLocale)
{
    struct Case
    {
        const char* text;
        const char* capitals;
    };
    const Case cases[] = {
        // Names as users save them.
        {"Kick é 808", "KICK É 808"},
        {"Grosse Trommel, Straße", "GROSSE TROMMEL, STRASSE"},
        {"Łódź żółć ğış", "ŁÓDŹ ŻÓŁĆ ĞIŞ"},
        {"Ήχος κρουστός", "ΉΧΟΣ ΚΡΟΥΣΤΌΣ"},
        {"Бочка ёж 808", "БОЧКА ЁЖ 808"},
        {"їжак ґанок", "ЇЖАК ҐАНОК"},
        {"trống đồng", "TRỐNG ĐỒNG"},
        // Whole alphabets: Latin-1, Latin Extended-A, Greek, Cyrillic.
        {"àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿ", "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŸ"},
        {"āăąćĉċčďđēĕėęěĝğġģĥħĩīĭįıĳĵķĺļľŀłńņňŋōŏőœŕŗřśŝşšţťŧũūŭůűųŵŷźżžſ",
         "ĀĂĄĆĈĊČĎĐĒĔĖĘĚĜĞĠĢĤĦĨĪĬĮIĲĴĶĹĻĽĿŁŃŅŇŊŌŎŐŒŔŖŘŚŜŞŠŢŤŦŨŪŬŮŰŲŴŶŹŻŽS"},
        {"αβγδεζηθικλμνξοπρσςτυφχψωάέήίόύώϊϋ", "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΣΤΥΦΧΨΩΆΈΉΊΌΎΏΪΫ"},
        {"абвгдеёжзийклмнопрстуфхцчшщъыьэюяђѓєѕіїјљњћќўџґ",
         "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЂЃЄЅІЇЈЉЊЋЌЎЏҐ"},
        // What has no capital stays: capitals, digits and signs, a unit's micro sign, a kra, other scripts,
        // a character beyond the first plane.
        {"ÀB 0.75 dB -∞ % / ∑", "ÀB 0.75 DB -∞ % / ∑"},
        {"10 µs", "10 µS"},
        {"ĸ ŉ", "ĸ ŉ"},
        {"キック 鼓", "キック 鼓"},
        {"drum 🥁 ok", "DRUM 🥁 OK"},
        {"", ""},
    };

    for (const auto& locale : test_support::localesToTry())
    {
        test_support::ScopedProcessLocale scoped(locale);
        if (!scoped.isSet())
            continue;
        SCOPED_TRACE("locale " + locale);

        for (const auto& c : cases)
            EXPECT_EQ(toCapitals(utf8(c.text)), utf8(c.capitals)) << c.text;
    }
}
