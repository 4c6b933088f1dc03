#pragma once
// A menu cannot be read from another process, so the driver hooks the
// program's window thread with system_menu_hook.dll: on the probe message,
// the hook reads the system menu inside the program and writes it to a file
// in the program's working directory, one item a line: "<type> <id> <text>".

constexpr char kSystemMenuProbeMessage[] = "LumvexWindowTestSystemMenuProbe";
constexpr char kSystemMenuProbeFile[] = "system_menu.txt";
constexpr char kSystemMenuHookProc[] = "SystemMenuHook";
