#pragma once

#include <clocale>
#include <string>
#include <vector>

namespace test_support
{
/** Sets the process's locale (every category) for its lifetime, and the one before it back afterwards. A
    plug-in runs in whatever locale its host chose: most hosts never call setlocale, which leaves "C". */
class ScopedProcessLocale
{
public:
    explicit ScopedProcessLocale(const std::string& name) : before(std::setlocale(LC_ALL, nullptr))
    {
        set = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }

    ~ScopedProcessLocale() { std::setlocale(LC_ALL, before.c_str()); }

    ScopedProcessLocale(const ScopedProcessLocale&) = delete;
    ScopedProcessLocale& operator=(const ScopedProcessLocale&) = delete;

    /** Whether the machine has the locale and it was set. */
    bool isSet() const noexcept { return set; }

private:
    std::string before;
    bool set = false;
};

/** The locales a text shown to the user must not depend on: the one the test runs in, "C" set explicitly,
    and C.UTF-8, where the C library upper-cases letters beyond ASCII (those a machine lacks are skipped by
    ScopedProcessLocale::isSet). */
inline std::vector<std::string> localesToTry()
{
    return {std::setlocale(LC_ALL, nullptr), "C", "C.UTF-8"};
}
} // namespace test_support
