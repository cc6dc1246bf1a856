#pragma once

// UDP ports for tests that run beside one another: ctest starts every test case as a process of its own, many
// at once, and a port one of them probed as free is no use if another one takes it before the code under test
// binds it.
namespace test_support
{

/** A UDP port in [lowest, highest] that no other test process has been handed and that no socket held when it
    was chosen; 0 when there is none. The port stays this process's until it ends (a lock on a file named
   after the port, in the temporary folder, which every test process that asks takes too), so two tests never
   get the same one. Keep below 32768, where the system picks the ports it hands out for port 0, and away from
   the fixed ports the program itself uses (9000, 9001). */
int reserveUdpPort(int lowest = 10000, int highest = 30000);

} // namespace test_support
