// What the build puts in every test's environment reaches the test whole: the folders of the tree, and in a
// build with ThreadSanitizer the suppressions of the libraries' own reports. Once on the shared display and
// once on a display of the test's own, since the two groups of tests are registered apart.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool isFile(const std::string& path)
{
    return std::ifstream(path).good();
}

void expectTheWholeEnvironment()
{
    const auto source = variable("GORVANTH_SOURCE_DIR");
    const auto binary = variable("GORVANTH_BINARY_DIR");
    EXPECT_TRUE(isFile(source + "/tests/tools/TestEnvironmentTests.cpp")) << "GORVANTH_SOURCE_DIR=" << source;
    EXPECT_TRUE(isFile(binary + "/CMakeCache.txt")) << "GORVANTH_BINARY_DIR=" << binary;

#if defined(__SANITIZE_THREAD__)
    const auto options = variable("TSAN_OPTIONS");
    const std::string key = "suppressions=";
    const auto at = options.find(key);
    ASSERT_NE(at, std::string::npos) << "TSAN_OPTIONS=" << options;
    const auto from = at + key.size();
    const auto end = options.find(':', from);
    const auto file = options.substr(from, end == std::string::npos ? std::string::npos : end - from);
    EXPECT_TRUE(isFile(file)) << "TSAN_OPTIONS=" << options;
#endif
}
} // namespace

TEST(TestEnvironment, ReachesATestOnTheSharedDisplayWhole)
{
    expectTheWholeEnvironment();
}

TEST(TestEnvironment, ReachesATestOnADisplayOfItsOwnWhole)
{
    expectTheWholeEnvironment();
}
