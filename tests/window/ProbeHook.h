#pragma once
// Some things about a window can only be read inside its own process under
// Wine: its menus, the icons that WM_GETICON and WM_QUERYDRAGICON answer
// (they come back as 0 to a sender in another process), and the cursor its
// thread shows (cursor handles differ from process to process). So the
// driver hooks the program's window thread with window_probe_hook.dll: on the
// probe message, the hook reads them there and writes them to a file in the
// program's working directory:
//   icons <big> <small> <drag>
//   codepages <ANSI> <thread's>    the system's ANSI code page, the window thread's
//   cursor <wait|arrow|cross|none|other>
//   menu <type> <id> <text>        one line per system menu item, text in UTF-8
//   clicks <n>                     clicks posted as the photo showed
// With kProbeSetCrossCursor as its wParam, the probe first sets the thread's
// cursor to the cross, one the program never sets itself. With
// kProbeClickAsPhotoShows, the hook posts a click on the read button the next
// time the photo control is asked for its bitmap (the read command's last step
// as it shows a card), from inside the program: a press stamped in the clock
// tick the outcome of a read shows in.

#include <windows.h>

constexpr char kProbeMessage[] = "LumvexWindowTestProbe";
constexpr WPARAM kProbeSetCrossCursor = 1;
constexpr WPARAM kProbeClickAsPhotoShows = 2;
constexpr char kProbeFile[] = "window_probe.txt";
constexpr char kProbeHookProc[] = "WindowProbeHook";
