#pragma once

#include <windows.h>

// The number of GDI objects `process` holds; negative when it cannot be read.
int GdiObjectCount(HANDLE process);
