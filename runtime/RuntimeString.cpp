/*
 * Manages text in a buffer that is either owned or borrowed, told apart by the capacity: 0 means
 * the buffer, if there is one, belongs to someone else and is never freed or written. Writing goes
 * through append, which has reserveFor provide an owned buffer first. Running out of memory is not
 * reported; the text just stays shorter.
 */
#include "runtime/RuntimeString.h"

#include "runtime/PlatformInterface.h"

namespace ORVA
{

String::String() = default;

String::String(const char* text)
{
    append(text != nullptr ? text : "");
}

String::String(const String& other)
{
    // Copying a borrowed text gives an owned copy, free of the original's lifetime.
    append(other.c_str());
}

String::String(String&& other) noexcept
    : buffer(other.buffer), length(other.length), allocated(other.allocated)
{
    other.buffer = nullptr;
    other.length = 0;
    other.allocated = 0;
}

String::~String()
{
    release();
}

String String::borrow(const char* text) noexcept
{
    String view;
    view.buffer = const_cast<char*>(text != nullptr ? text : "");
    view.length = platformInterface->strlen(view.buffer);
    return view; // allocated stays 0: the text is never freed
}

String& String::operator=(const String& other)
{
    if (this != &other)
    {
        // Must come before the zero is written below, which would otherwise land in the caller's
        // text. An owned buffer is kept and reused.
        if (allocated == 0)
            buffer = nullptr; // a borrowed text is left alone
        length = 0;
        if (buffer != nullptr)
            buffer[0] = 0;
        append(other.c_str());
    }
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other)
    {
        release();
        buffer = other.buffer;
        length = other.length;
        allocated = other.allocated;
        other.buffer = nullptr;
        other.length = 0;
        other.allocated = 0;
    }
    return *this;
}

void String::release()
{
    if (buffer != nullptr && allocated != 0)
        platformInterface->free(buffer);
    buffer = nullptr;
    length = 0;
    allocated = 0;
}

void String::reserveFor(std::size_t neededLength)
{
    // Strictly less, to leave a byte for the terminating zero: a length of 15 fits 16 bytes, a
    // length of 16 grows to 32.
    if (buffer != nullptr && neededLength < allocated)
        return;

    std::size_t newCapacity = allocated == 0 ? 16 : allocated;
    while (newCapacity <= neededLength)
        newCapacity *= 2;

    auto* fresh = static_cast<char*>(platformInterface->malloc(newCapacity));
    if (fresh == nullptr)
        return;
    if (buffer != nullptr)
    {
        platformInterface->memcpy(fresh, buffer, length + 1);
        if (allocated != 0)
            platformInterface->free(buffer);
    }
    else
    {
        fresh[0] = 0;
    }
    buffer = fresh;
    allocated = newCapacity;
}

void String::append(const char* text)
{
    if (text == nullptr)
        return;
    const std::size_t extra = platformInterface->strlen(text);
    reserveFor(length + extra);
    // reserveFor answers nothing, so its failure shows only in a capacity that is still too small.
    if (buffer == nullptr || length + extra >= allocated)
        return; // out of memory: the text stays as it was
    platformInterface->memcpy(buffer + length, text, extra + 1);
    length += extra;
}

bool String::operator==(const String& other) const
{
    return platformInterface->strcmp(c_str(), other.c_str()) == 0;
}

std::uint32_t hashText(const char* text)
{
    std::uint32_t h = 0;
    if (text == nullptr)
        return h;
    // For "ab" this gives 97 * 65599 + 98 = 6363201. The signed step makes bytes from 128 up count
    // as negative, whatever the platform's plain char is.
    for (const char* p = text; *p != 0; ++p)
        h = h * 65599u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
    return h;
}

} // namespace ORVA
