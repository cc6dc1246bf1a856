#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// The platform services through which the patch runtime and the patch reach
// memory, text and the console, the runtime's logger and the start-up
// registry of named entries. One of each exists per loaded module; all three
// are set up by static initialisation before any plug-in instance exists.
namespace ORVA
{

class PlatformInterface
{
public:
    virtual ~PlatformInterface() = default;

    virtual void printMessage(const char* message) = 0;
    virtual void printErrorMessage(const char* message) = 0;

    virtual void* malloc(std::size_t bytes) = 0;
    virtual void* calloc(std::size_t count, std::size_t size) = 0;
    virtual void* realloc(void* ptr, std::size_t bytes) = 0;
    virtual void free(void* ptr) = 0;

    virtual void* memcpy(void* dest, const void* src, std::size_t bytes) = 0;
    virtual void* memmove(void* dest, const void* src, std::size_t bytes) = 0;
    virtual void* memset(void* dest, int value, std::size_t bytes) = 0;
    virtual std::size_t strlen(const char* text) = 0;
    virtual int strcmp(const char* a, const char* b) = 0;
    virtual char* strcpy(char* dest, const char* src) = 0;

    virtual int toString(char* buffer, std::size_t size, const void* value) = 0;
    virtual int toString(char* buffer, std::size_t size, unsigned long long value) = 0;
    virtual int toString(char* buffer, std::size_t size, unsigned long value) = 0;
    virtual int toString(char* buffer, std::size_t size, long long value) = 0;
    virtual int toString(char* buffer, std::size_t size, long value) = 0;
    virtual int toString(char* buffer, std::size_t size, unsigned int value) = 0;
    virtual int toString(char* buffer, std::size_t size, int value) = 0;
    virtual int toString(char* buffer, std::size_t size, double value) = 0;

    [[noreturn]] virtual void abort() = 0;
    /** Code 0 throws std::out_of_range, any other code std::runtime_error. */
    [[noreturn]] virtual void error(std::int32_t code, const char* message) = 0;
    /** Throws std::runtime_error carrying the message when the condition is false. */
    virtual void assertTrue(bool condition, const char* message) = 0;
};

/** The platform services on the standard library and the operating system. */
class PlatformInterfaceStdLib : public PlatformInterface
{
public:
    constexpr PlatformInterfaceStdLib() = default;
    ~PlatformInterfaceStdLib() override = default;

    void printMessage(const char* message) override;
    void printErrorMessage(const char* message) override;

    void* malloc(std::size_t bytes) override;
    void* calloc(std::size_t count, std::size_t size) override;
    void* realloc(void* ptr, std::size_t bytes) override;
    void free(void* ptr) override;

    void* memcpy(void* dest, const void* src, std::size_t bytes) override;
    void* memmove(void* dest, const void* src, std::size_t bytes) override;
    void* memset(void* dest, int value, std::size_t bytes) override;
    std::size_t strlen(const char* text) override;
    int strcmp(const char* a, const char* b) override;
    char* strcpy(char* dest, const char* src) override;

    int toString(char* buffer, std::size_t size, const void* value) override;
    int toString(char* buffer, std::size_t size, unsigned long long value) override;
    int toString(char* buffer, std::size_t size, unsigned long value) override;
    int toString(char* buffer, std::size_t size, long long value) override;
    int toString(char* buffer, std::size_t size, long value) override;
    int toString(char* buffer, std::size_t size, unsigned int value) override;
    int toString(char* buffer, std::size_t size, int value) override;
    int toString(char* buffer, std::size_t size, double value) override;

    [[noreturn]] void abort() override;
    [[noreturn]] void error(std::int32_t code, const char* message) override;
    void assertTrue(bool condition, const char* message) override;

    /** The report flag of the list routines: true once an out-of-range list
        access has been reported; never cleared. */
    bool hasReportedOutOfRange() const { return outOfRangeReported.load(std::memory_order_relaxed); }
    /** Sets the report flag; answers whether this call was the first to set it. */
    bool markOutOfRangeReported() { return !outOfRangeReported.exchange(true, std::memory_order_relaxed); }

private:
    // Atomic only so that concurrent first reports from several threads stay
    // well-defined; it behaves as the plain once-only flag.
    std::atomic<bool> outOfRangeReported{false};
};

/** The module's platform services; the patch factory getter receives it too. */
extern PlatformInterface* platformInterface;

/** The one static platform-services object of the module. */
PlatformInterfaceStdLib& getPlatformInterfaceStdLib();

/** Reports "list index out of range" through printErrorMessage the first time
    any list of the process reads out of range. */
void reportListIndexOutOfRange();

// ---------------------------------------------------------------------------

enum LogLevel : std::int32_t
{
    Info = 0,
    Warning = 1,
    Error = 2
};

class LoggerInterface
{
public:
    virtual ~LoggerInterface() = default;
    virtual void log(LogLevel level, const char* message) = 0;
};

class Logger : public LoggerInterface
{
public:
    using OutputCallback = void (*)(LogLevel level, const char* message);

    constexpr explicit Logger(OutputCallback callback) : outputCallback(callback) {}
    ~Logger() override = default;

    void log(LogLevel level, const char* message) override;

private:
    OutputCallback outputCallback;
};

/** The logger's console output: "[INFO]", "[WARNING]" or "[ERROR]", a tab,
    the text and a line feed, through printMessage (which ends the line again). */
void consoleOutput(LogLevel level, const char* message);

// ---------------------------------------------------------------------------

struct RegistryEntry
{
    char name[256];
    void* pointer;
};

/** The start-up registry: "ExternalLoaderFactory" and "console", in that order. */
std::vector<RegistryEntry>& factoryRegistry();

} // namespace ORVA
