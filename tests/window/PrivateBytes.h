#pragma once

#include <windows.h>

// The memory committed for the process alone; 0 when it cannot be read.
SIZE_T PrivateBytes(HANDLE process);
// The most of it the process has had committed at once; 0 when it cannot be read.
SIZE_T PeakPrivateBytes(HANDLE process);
