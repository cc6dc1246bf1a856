#pragma once

#include "runtime/PatcherState.h"

#include <type_traits>
#include <variant>

namespace ORVA
{

/** The reading side of the states the audio thread uses: every number read
    answers the one number stored under the key, in the kind asked for (0 for
    a missing value or one that is no number); lists read as empty, owned
    objects as none. Nothing allocates or throws. */
class NumberReadingState : public PatcherStateInterface
{
public:
    float readFloat(const char* key) override { return (float)readNumber(key); }
    double readDouble(const char* key) override { return readNumber(key); }
    StateWordA readWordA(const char* key) override { return (StateWordA)readNumber(key); }
    std::int32_t readInteger32(const char* key) override { return (std::int32_t)readNumber(key); }
    StateWordD readWordD(const char* key) override { return (StateWordD)readNumber(key); }
    bool readBool(const char* key) override { return readNumber(key) != 0.0; }
    OwnedProcessObject takeOwnedObject(const char*) override { return nullptr; }
    StateWordB readWordB(const char* key) override { return (StateWordB)readNumber(key); }
    list readList(const char*) override { return {}; }
    StateWordC readWordC(const char* key) override { return (StateWordC)readNumber(key); }

protected:
    virtual double readNumber(const char* key) const = 0;
};

/** Whichever number a stored value holds, as a double; 0 for anything else. */
template <typename Value>
double numberIn(const Value& value)
{
    return std::visit(
        [](const auto& v) -> double
        {
            if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>)
                return (double)v;
            else
                return 0.0;
        },
        value);
}

} // namespace ORVA
