#include "tests/window/GdiObjectCount.h"

#include <winternl.h>

#include <vector>

namespace {

// Wine answers GetGuiResources with 0 for every process, which would make any
// leak check pass. Its GDI handles live in a per-process table that the PEB
// points to (as on Windows), so we count the table's used entries instead.
constexpr size_t kPebGdiHandleTable = 0xF8; // x64 PEB
constexpr size_t kHandleCount = 0x10000;
constexpr size_t kEntrySize = 24;
constexpr size_t kEntryType = 14; // zero in a free entry

using QueryProcess = NTSTATUS(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

int CountTableEntries(HANDLE process) {
    auto query = reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic = {};
    ULONG length = 0;
    if (!query || query(process, ProcessBasicInformation, &basic, sizeof(basic), &length) != 0)
        return -1;
    ULONG_PTR table = 0;
    SIZE_T read = 0;
    if (!ReadProcessMemory(process,
                           static_cast<char*>(static_cast<void*>(basic.PebBaseAddress)) +
                               kPebGdiHandleTable,
                           &table, sizeof(table), &read) ||
        !table)
        return -1;
    std::vector<unsigned char> entries(kHandleCount * kEntrySize);
    if (!ReadProcessMemory(process, reinterpret_cast<void*>(table), entries.data(), entries.size(),
                           &read))
        return -1;
    int used = 0;
    for (size_t i = 0; i < kHandleCount; i++) {
        if (entries[i * kEntrySize + kEntryType])
            used++;
    }
    return used;
}

} // namespace

int GdiObjectCount(HANDLE process) {
    DWORD count = GetGuiResources(process, GR_GDIOBJECTS);
    if (count)
        return static_cast<int>(count);
    return CountTableEntries(process);
}

int LowestGdiObjectCount(HANDLE process, int steps, const std::function<bool()>& step) {
    int lowest = -1;
    for (int i = 0; i < steps; i++) {
        if (!step())
            return -1;
        int count = GdiObjectCount(process);
        if (count < 0)
            return -1;
        if (lowest < 0 || count < lowest)
            lowest = count;
    }
    return lowest;
}
