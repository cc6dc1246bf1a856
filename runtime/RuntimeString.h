#pragma once

#include <cstddef>
#include <cstdint>

namespace ORVA
{

/** The runtime's own text: a NUL-terminated character buffer from the platform
    services with a length and a capacity. The capacity starts at 16 and doubles
    until the text and its terminating zero fit; growing copies the old text
    and frees the old memory. */
class String
{
public:
    String();
    String(const char* text);
    String(const String& other);
    String(String&& other) noexcept;
    ~String();

    /** A key for lookups that points at the caller's text: nothing is copied
        or freed. It must not outlive the text and is never modified. */
    static String borrow(const char* text) noexcept;

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;

    void append(const char* text);
    String& operator+=(const char* text)
    {
        append(text);
        return *this;
    }

    const char* c_str() const { return buffer != nullptr ? buffer : ""; }
    std::size_t len() const { return length; }
    std::size_t capacity() const { return allocated; }
    bool empty() const { return length == 0; }

    bool operator==(const String& other) const;
    bool operator!=(const String& other) const { return !(*this == other); }

private:
    void reserveFor(std::size_t neededLength);
    void release();

    char* buffer = nullptr;
    std::size_t length = 0;
    std::size_t allocated = 0;
};

/** The runtime's text hash: h = h * 65599 + c over the bytes, each taken as a
    signed byte, 32-bit with wrap-around, starting at 0. */
std::uint32_t hashText(const char* text);

struct StringHash
{
    std::size_t operator()(const String& s) const { return hashText(s.c_str()); }
};

} // namespace ORVA
