// Keeps a test lane's Wine desktop up for the whole test run. Wine ends the
// desktop process a moment after the last program using it ends, and the next
// test program to open a window starts it again. Started that way, the desktop
// process inherits the test's output, which CTest waits for until the
// desktop ends; and on a desktop that a test started, the first dialog the
// test minimises stays as it was. The test lanes (lumvex_test_lanes in
// scripts/setup.sh) start this on every lane with its output going nowhere;
// it ends with the lane's Wine server.

#include <windows.h>

int main() {
    // Joins the desktop, and starts it if it is not up.
    GetDesktopWindow();
    Sleep(INFINITE);
}
