// LeakSanitizer looks for leaks when the program exits, in what the libraries loaded then can reach. A
// library unloaded before (JUCE's shutdown closes its X display, and Mesa then unloads its GL driver, also
// while a test runs, when a plug-in's last instance goes) takes along the data that referred to what it had
// allocated, and the names of its frames: what it keeps until it is unloaded is reported as leaked by an
// unknown module, which no suppression can name. So no library is ever unloaded in a test binary of an
// address build: dlclose leaves every library loaded until the exit. (The test host keeps the plug-in's
// module loaded for the same reason: tests/host/DirectVst3Host.h.)
#if defined(__SANITIZE_ADDRESS__)
extern "C" int dlclose(void*)
{
    return 0;
}
#endif
