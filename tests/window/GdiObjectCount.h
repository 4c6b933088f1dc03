#pragma once

#include <windows.h>

#include <functional>

// The number of GDI objects `process` holds; negative when it cannot be read.
int GdiObjectCount(HANDLE process);

// The lowest count over `steps` calls of `step`, read after each; negative
// when a step fails (returns false) or the count cannot be read. One reading
// of a program's count swings by a dozen with what Wine creates and frees as
// it likes (cached DCs, a message box's parts); the lowest over a few reads
// stays within a few, and every object a leak keeps raises it.
int LowestGdiObjectCount(HANDLE process, int steps, const std::function<bool()>& step);
