// The gate for XML from outside: what it lets through parses as before, and nothing it lets through can
// make the parser recurse deeper than the limit, however the text tries to hide its nesting.

#include "runtime/OutsideXml.h"

#include "resources/BinaryData.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

using velkor::OutsideXml;

namespace
{
juce::String repeated(const juce::String& text, int times)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < times; ++i)
        out << text;
    return out.toString();
}

/** Elements nested to the given depth, each opened and closed. */
juce::String nested(int depth, const juce::String& openTag = "<a>", const juce::String& closeTag = "</a>")
{
    return repeated(openTag, depth) + repeated(closeTag, depth);
}

juce::String resourceText(const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource(name, size);
    return data != nullptr ? juce::String::fromUTF8(data, size) : juce::String();
}

juce::MemoryBlock binaryForm(const juce::String& text, juce::uint32 claimedLength)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt((int)claimedLength);
    out << text;
    out.writeByte(0);
    return out.getMemoryBlock();
}
} // namespace

TEST(OutsideXml, WhatPassesParsesAsBeforeAndKeepsItsContent)
{
    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        {"the shipped layout", resourceText("canvas_xml")},
        {"a factory preset", resourceText("Init_preset")},
        {"nested to the limit", nested(OutsideXml::maxDepth)},
        {"the library's own text of a tree",
         juce::ValueTree::fromXml("<Settings a=\"1\"><mappings><mapping cc=\"7\" parameter=\"x\"/></mappings>"
                                  "</Settings>")
             .toXmlString()},
        {"comments, instructions, character data and references",
         "<?xml version=\"1.0\"?>\r\n<!-- made by hand --><?tool x?><r q='a &lt;&amp;&#65;&#x42;&custom; b'>"
         "text &gt; <![CDATA[<not><an><element>]]><!-- <x><x> --><?pi <y>?><c/></r> trailing <z><z>"},
        {"'<' and '>' inside quoted values", "<r expression=\"a < b\" other='c > d'><c x=\"<<<\"/></r>"},
        {"names with every name character", "<a-b.c_d:e9 f-g.h_i:j0=\"1\"></a-b.c_d:e9>"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.text.isNotEmpty());
        EXPECT_TRUE(OutsideXml::isAcceptable(c.text));
        const auto checked = OutsideXml::parse(c.text);
        const auto plain = juce::parseXML(c.text);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(checked, nullptr);
        EXPECT_TRUE(checked->isEquivalentTo(plain.get(), false));
    }
}

// Each of these, read by JUCE's parser, would recurse once per hidden level: 100,000 levels overflow the
// stack. Several hide their elements where a careless count would not look for them.
TEST(OutsideXml, RefusesDeepNestingHoweverItIsWritten)
{
    const auto deep = repeated("<b>", 100000);
    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        {"one level beyond the limit", nested(OutsideXml::maxDepth + 1)},
        {"300 levels", nested(300)},
        {"100,000 levels, never closed", deep},
        {"100,000 levels with attributes", nested(100000, "<View id=\"v\" class='x'>", "</View>")},
        {"levels behind a declaration and a comment", "<?xml version=\"1.0\"?><!-- c -->" + deep},
        // The parser reads on after a broken tag: what a quoted value seems to hold is read as elements.
        {"a stray quote in a tag", "<r><a \">" + deep + "\"/></r>"},
        {"a name the parser ends early", juce::String::fromUTF8("<r><a\xc2\x80 x=\"") + deep + "\"/></r>"},
        {"an attribute without a value", "<r><a x " + deep + "</r>"},
        {"a gap after '<'", "<r>< a>" + deep + "</r>"},
        // An unknown reference runs to the next ';', and its text is read as elements when it starts with
        // '<'.
        {"elements inside a reference", "<r>&" + deep + ";</r>"},
        {"a character reference that is no number", "<r>&#1" + deep + ";</r>"},
        // Entities of a document type expand into elements, or into themselves.
        {"a document type", "<!DOCTYPE r [<!ENTITY e \"" + deep + "\">]><r>&e;</r>"},
        {"a self-referring entity", "<!DOCTYPE r [<!ENTITY x \"&x;\">]><r>&x;</r>"},
        {"white space the check does not know", "\v" + deep},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(OutsideXml::isAcceptable(c.text));
        EXPECT_EQ(OutsideXml::parse(c.text), nullptr);
    }
}

TEST(OutsideXml, SizeLimitsHoldForTextsAndFilesAndTheBinaryForm)
{
    const auto big =
        "<canvas a=\"" + juce::String::repeatedString("x", (int)OutsideXml::clipboardMaxBytes) + "\"/>";
    EXPECT_TRUE(OutsideXml::isAcceptable(big));
    EXPECT_FALSE(OutsideXml::isAcceptable(big, OutsideXml::clipboardMaxBytes));
    EXPECT_TRUE(OutsideXml::isAcceptable(big, OutsideXml::clipboardMaxBytes + 20));

    juce::TemporaryFile file;
    ASSERT_TRUE(file.getFile().replaceWithText(big));
    EXPECT_EQ(OutsideXml::parse(file.getFile(), OutsideXml::clipboardMaxBytes), nullptr);
    EXPECT_NE(OutsideXml::parse(file.getFile()), nullptr);
    EXPECT_EQ(OutsideXml::parse(juce::File(file.getFile().getFullPathName() + "-missing")), nullptr);

    // The parser stops at a zero byte (the settings file ends with one), and so does the check.
    const char settings[] = "<Settings a=\"1\"/>\0<b><b><b><b>";
    EXPECT_TRUE(OutsideXml::isAcceptable(settings, sizeof(settings), 20));

    // The binary form as hosts keep it: the length may claim more than there is (the text is read up to the
    // end of the data, as the library does), and deep text inside it is refused like any other.
    const juce::String state = "<Parameters><PARAM id=\"a\" value=\"1\"/></Parameters>";
    for (const auto claimed : {(juce::uint32)state.getNumBytesAsUTF8(), 0x7fffffffu})
    {
        const auto block = binaryForm(state, claimed);
        const auto xml = OutsideXml::parseBinary(block.getData(), (int)block.getSize());
        ASSERT_NE(xml, nullptr) << claimed;
        EXPECT_TRUE(xml->hasTagName("Parameters"));
    }

    const auto deep = binaryForm(nested(100000), (juce::uint32)nested(100000).getNumBytesAsUTF8());
    EXPECT_EQ(OutsideXml::parseBinary(deep.getData(), (int)deep.getSize()), nullptr);

    const auto noLength = binaryForm(state, 0);
    EXPECT_EQ(OutsideXml::parseBinary(noLength.getData(), (int)noLength.getSize()), nullptr);
    EXPECT_EQ(OutsideXml::parseBinary(state.toRawUTF8(), (int)state.getNumBytesAsUTF8()), nullptr)
        << "plain text is no binary form";
    EXPECT_EQ(OutsideXml::parseBinary(nullptr, 0), nullptr);
}
