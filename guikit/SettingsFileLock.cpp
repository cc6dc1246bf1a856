/*
 * Takes and gives back a lock between processes on a lock file. The first enter opens the file and
 * polls for the lock, nested ones only raise a counter, and the exit that brings it back to 0
 * closes the file. A failed enter leaves depth at 0 and needs no exit.
 */
#include "guikit/SettingsFileLock.h"

namespace fenwood
{

SettingsFileLock::~SettingsFileLock() = default;

void SettingsFileLock::setLockFile(const juce::File& file)
{
    jassert(depth == 0);
    lockFile = file;
}

SettingsFileLock::Outcome SettingsFileLock::enter(int timeoutMs)
{
    if (depth > 0)
    {
        ++depth;
        return Outcome::held;
    }

    if (lockFile == juce::File())
        return Outcome::unavailable;

    lockFile.getParentDirectory().createDirectory();

    switch (processLock.open(lockFile))
    {
    case ProcessFileLock::Opening::opened:
        break;
    case ProcessFileLock::Opening::failedForNow:
        return Outcome::busy;
    case ProcessFileLock::Opening::refused:
        return Outcome::unavailable;
    }

    const auto endTime = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax(0, timeoutMs);

    auto outcome = Outcome::busy;

    // The attempt comes before the clock is read, so a timeout of 0 still makes one.
    for (;;)
    {
        const auto attempt = processLock.tryTake();

        if (attempt == ProcessFileLock::Attempt::taken)
        {
            depth = 1;
            return Outcome::held;
        }

        if (attempt == ProcessFileLock::Attempt::unsupported)
        {
            outcome = Outcome::unavailable; // no locks on this file system, say
            break;
        }

        if (juce::Time::getMillisecondCounter() >= endTime)
            break;

        juce::Thread::sleep(5);
    }

    // Given up: the file is closed, so the next enter opens it afresh.
    processLock.close();
    return outcome;
}

void SettingsFileLock::exit()
{
    jassert(depth > 0);

    if (depth <= 0 || --depth > 0)
        return;

    // Closing the file drops the lock.
    processLock.close();
}

} // namespace fenwood
