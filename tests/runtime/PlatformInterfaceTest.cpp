/*
 * Exercises the platform services that the runtime calls through platformInterface: memory,
 * errors, number formatting and printing. Errors and failed assertions surface as C++ exceptions,
 * and printed text is captured from standard output. The later tests reach the logger through the
 * startup registry, where the position of an entry matters, and check that out-of-range list
 * access is reported once for the whole process.
 */
#include "runtime/PlatformInterface.h"
#include "runtime/ExternalLoader.h"
#include "runtime/List.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

using namespace ORVA;

namespace
{
std::size_t countOccurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // Moves on by one character after a hit, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}
} // namespace

TEST(PlatformServices, ReallocWithZeroBytesFreesAndAnswersNull)
{
    void* block = platformInterface->malloc(32);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(platformInterface->realloc(block, 0), nullptr); // ASan reports a leak if not freed
    EXPECT_EQ(platformInterface->realloc(nullptr, 0), nullptr);

    // With a null block realloc acts as malloc. The four bytes copied next include the terminator,
    // which the string comparison after growing relies on.
    auto* grown = static_cast<char*>(platformInterface->realloc(nullptr, 4));
    std::memcpy(grown, "abc", 4);
    grown = static_cast<char*>(platformInterface->realloc(grown, 4096));
    EXPECT_STREQ(grown, "abc");
    platformInterface->free(grown);
}

TEST(PlatformServices, CallocZeroFillsAndMemcpyAllowsOverlap)
{
    auto* block = static_cast<unsigned char*>(platformInterface->calloc(16, 4));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0);
    // Fills indexes 0 to 7; index 8 must keep its zero from calloc.
    platformInterface->memset(block, 7, 8);
    EXPECT_EQ(block[7], 7);
    EXPECT_EQ(block[8], 0);
    platformInterface->free(block);

    char text[] = "abcdef";
    // Source and target overlap by four bytes. A plain forward byte copy would read what it had
    // just written and give "aaaaaa".
    platformInterface->memcpy(text + 1, text, 5);
    EXPECT_STREQ(text, "aabcde");
}

TEST(PlatformServices, ErrorThrowsByCode)
{
    try
    {
        platformInterface->error(0, "index gone");
        // Reached only if error() returns, which it must not do.
        FAIL();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "index gone");
    }
    try
    {
        platformInterface->error(3, "broken");
        // std::out_of_range derives from std::logic_error, not std::runtime_error, so the two
        // handlers cannot stand in for each other.
        FAIL();
    }
    catch (const std::out_of_range&)
    {
        FAIL() << "code 3 is not an out-of-range error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "broken");
    }
}

TEST(PlatformServices, AssertTrueThrowsOnlyOnFalse)
{
    EXPECT_NO_THROW(platformInterface->assertTrue(true, "never"));
    try
    {
        platformInterface->assertTrue(false, "ref must be non null");
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "ref must be non null");
    }
}

TEST(PlatformServices, ToStringFormatsBoundedAndReportsFullLength)
{
    char small[4];
    // Returns the length the full text needs, 6, and not what was written. Four bytes hold "123"
    // and the terminator, so a result not below the buffer size means the text was cut.
    EXPECT_EQ(platformInterface->toString(small, sizeof(small), 123456ULL), 6);
    EXPECT_STREQ(small, "123");

    char buffer[64];
    EXPECT_EQ(platformInterface->toString(buffer, sizeof(buffer), -5LL), 2);
    EXPECT_STREQ(buffer, "-5");
    // The largest 64-bit unsigned value, and two lines on the largest 32-bit one; formatted as
    // signed, either would come out as -1.
    platformInterface->toString(buffer, sizeof(buffer), 18446744073709551615UL);
    EXPECT_STREQ(buffer, "18446744073709551615");
    platformInterface->toString(buffer, sizeof(buffer), 4294967295u);
    EXPECT_STREQ(buffer, "4294967295");
    platformInterface->toString(buffer, sizeof(buffer), -7);
    EXPECT_STREQ(buffer, "-7");
    platformInterface->toString(buffer, sizeof(buffer), -9L);
    EXPECT_STREQ(buffer, "-9");
    platformInterface->toString(buffer, sizeof(buffer), 1.5);
    EXPECT_STREQ(buffer, "1.500000");
}

TEST(PlatformServices, PrintErrorMessageGoesToStandardOutputWithoutPrefix)
{
    testing::internal::CaptureStdout();
    platformInterface->printErrorMessage("something");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "something\n");
}

TEST(StartupRegistry, HoldsLoaderFactoryThenConsole)
{
    auto& registry = factoryRegistry();
    ASSERT_EQ(registry.size(), 2u);
    EXPECT_STREQ(registry[0].name, "ExternalLoaderFactory");
    // The entry holds the function's own address, while the console entry holds the address of a
    // logger pointer. Each needs its own cast when read back.
    EXPECT_EQ(registry[0].pointer, reinterpret_cast<void*>(&createExternalLoader));
    EXPECT_STREQ(registry[1].name, "console");
    ASSERT_NE(registry[1].pointer, nullptr);
}

TEST(Logger, ConsoleLinesCarryLevelPrefixTabAndLineFeed)
{
    // The registry stores a pointer to the logger pointer, so it takes one dereference to get the
    // logger.
    auto* logger = *static_cast<LoggerInterface**>(factoryRegistry()[1].pointer);
    ASSERT_NE(logger, nullptr);

    struct Case
    {
        LogLevel level;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {Info, "ready", "[INFO]\tready\n\n"},
        {Warning, "", "[WARNING]\t\n\n"},
        {Error, "a much longer text that makes the line grow several times",
         "[ERROR]\ta much longer text that "
         "makes the line grow several times\n\n"},
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStdout();
        logger->log(c.level, c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }
}

TEST(ListOutOfRange, ReportsOncePerProcessAcrossLists)
{
    // Under ctest each test runs in its own process, so no report came before;
    // run as one program, an earlier test may have made it already.
    const bool reportedBefore = getPlatformInterfaceStdLib().hasReportedOutOfRange();
    testing::internal::CaptureStdout();
    list a;
    a.push(1.0);
    list b;
    // The const reference selects the const index operator, which must answer 0.0 and share the
    // single report with the other one.
    const list& constB = b;
    EXPECT_EQ(a[5], 0.0);
    EXPECT_EQ(constB[0], 0.0);
    a[7] = 42.0; // lands in the out-of-range cell
    // The 42.0 written out of range must not be read back, and the element at index 0 must be
    // untouched.
    EXPECT_EQ(a[7], 0.0);
    EXPECT_EQ(a[0], 1.0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Four out-of-range accesses on two lists give one message, or none if an earlier test in this
    // process used it up.
    EXPECT_EQ(countOccurrences(out, "list index out of range"), reportedBefore ? 0u : 1u) << out;
    EXPECT_TRUE(getPlatformInterfaceStdLib().hasReportedOutOfRange());
}
