#pragma once

#include <windows.h>

// The memory committed for the process alone; 0 when it cannot be read.
SIZE_T PrivateBytes(HANDLE process);
