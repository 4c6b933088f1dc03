#pragma once

#include <windows.h>

// The number of USER objects the process holds; under Wine, which answers
// none, the number of its windows, top-level and child.
int UserObjectCount(HANDLE process);
