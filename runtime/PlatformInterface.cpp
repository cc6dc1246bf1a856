/*
 * Forwards the platform services to the C and C++ standard libraries and gives the logger its
 * console output. Failures reported through error and assertTrue leave as exceptions, while a
 * failed allocation comes back as null for the caller to check. A log message goes from
 * Logger::log to its callback; consoleOutput builds the line in a String, which takes its memory
 * from these same services, and prints it through platformInterface.
 */
#include "runtime/PlatformInterface.h"

#include "runtime/RuntimeString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace ORVA
{

void PlatformInterfaceStdLib::printMessage(const char* message)
{
    std::cout << message << std::endl;
}

// Goes to standard output like any other message, through the virtual printMessage, so overriding
// that one redirects both.
void PlatformInterfaceStdLib::printErrorMessage(const char* message)
{
    printMessage(message);
}

void* PlatformInterfaceStdLib::malloc(std::size_t bytes)
{
    return std::malloc(bytes);
}

void* PlatformInterfaceStdLib::calloc(std::size_t count, std::size_t size)
{
    return std::calloc(count, size);
}

void* PlatformInterfaceStdLib::realloc(void* ptr, std::size_t bytes)
{
    // std::realloc leaves a size of zero to the implementation; here it frees the block and
    // answers null, so the caller must not free it again.
    if (bytes == 0)
    {
        if (ptr != nullptr)
            std::free(ptr);
        return nullptr;
    }
    // When this answers null the old block is still valid and still the caller's to free.
    return std::realloc(ptr, bytes);
}

void PlatformInterfaceStdLib::free(void* ptr)
{
    std::free(ptr);
}

void* PlatformInterfaceStdLib::memcpy(void* dest, const void* src, std::size_t bytes)
{
    // The ranges may overlap.
    return std::memmove(dest, src, bytes);
}

void* PlatformInterfaceStdLib::memmove(void* dest, const void* src, std::size_t bytes)
{
    return std::memmove(dest, src, bytes);
}

void* PlatformInterfaceStdLib::memset(void* dest, int value, std::size_t bytes)
{
    return std::memset(dest, value, bytes);
}

std::size_t PlatformInterfaceStdLib::strlen(const char* text)
{
    return std::strlen(text);
}

int PlatformInterfaceStdLib::strcmp(const char* a, const char* b)
{
    return std::strcmp(a, b);
}

char* PlatformInterfaceStdLib::strcpy(char* dest, const char* src)
{
    return std::strcpy(dest, src);
}

int PlatformInterfaceStdLib::toString(char* buffer, std::size_t size, const void* value)
{
    // The result is the length the whole text needs without its zero, so a result of at least size
    // means it was cut: 12345 as an int into 4 bytes writes "123" and answers 5. This holds for
    // each toString here.
    return std::snprintf(buffer, size, "%p", value);
}

int PlatformInterfaceStdLib::toString(char* buffer, std::size_t size, unsigned long long value)
{
    return std::snprintf(buffer, size, "%llu", value);
}

int PlatformInterfaceStdLib::toString(char* buffer, std::size_t size, unsigned long value)
{
    return std::snprintf(buffer, size, "%lu", value);
}

int PlatformInterfaceStdLib::toString(char* buffer, std::size_t size, long long value)
{
    return std::snprintf(buffer, size, "%lld", value);
}

int PlatformInterfaceStdLib::toString(char* buffer, std::size_t size, long value)
{
    return std::snprintf(buffer, size, "%ld", value);
}

int PlatformInterfaceStdLib::toString(char* buffer, std::size_t size, unsigned int value)
{
    return std::snprintf(buffer, size, "%u", value);
}

int PlatformInterfaceStdLib::toString(char* buffer, std::size_t size, int value)
{
    return std::snprintf(buffer, size, "%d", value);
}

int PlatformInterfaceStdLib::toString(char* buffer, std::size_t size, double value)
{
    // Writes six decimals: 0.5 becomes "0.500000" and 0.0000001 becomes "0.000000".
    return std::snprintf(buffer, size, "%f", value);
}

void PlatformInterfaceStdLib::abort()
{
    std::abort();
}

void PlatformInterfaceStdLib::error(std::int32_t code, const char* message)
{
    if (code == 0)
        throw std::out_of_range(message);
    throw std::runtime_error(message);
}

void PlatformInterfaceStdLib::assertTrue(bool condition, const char* message)
{
    if (!condition)
        throw std::runtime_error(message);
}

void reportListIndexOutOfRange()
{
    // The exchange answers true to one caller only, even when several threads get here together.
    if (getPlatformInterfaceStdLib().markOutOfRangeReported())
        platformInterface->printErrorMessage("list index out of range");
}

// ---------------------------------------------------------------------------

void Logger::log(LogLevel level, const char* message)
{
    outputCallback(level, message);
}

void consoleOutput(LogLevel level, const char* message)
{
    // Stays empty for a level outside the three cases, and the line then starts with the tab.
    const char* prefix = "";
    switch (level)
    {
    case Info:
        prefix = "[INFO]";
        break;
    case Warning:
        prefix = "[WARNING]";
        break;
    case Error:
        prefix = "[ERROR]";
        break;
    }

    String line(prefix);
    line.append("\t");
    line.append(message);
    line.append("\n");
    platformInterface->printMessage(line.c_str());
}

} // namespace ORVA
