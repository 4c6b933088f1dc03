#pragma once
// The program as the Windows service the package installs: the Service
// Control Manager's side of it. The service runs the same server as the
// console run (Lumvex_Serve.cpp's Serve); this only reports its state and
// carries the stop request to it.

#include <windows.h>

// The service's name, as the package registers it.
inline constexpr wchar_t kServiceName[] = L"Lumvex_Serve";

class WindowsService {
  public:
    using Body = int (*)();
    using StopFn = void (*)();

    // Runs `body` on the service's thread once the Service Control Manager
    // starts it; returns when the service has stopped. False when this
    // process was not started by the Service Control Manager.
    static bool Dispatch(Body body);

    // The server listens: the service runs and takes a stop request, which
    // calls `stop` (which must make the body return).
    static void Running(StopFn stop);

    // Restart after a failure (the first two after a few seconds, then
    // after a minute), set by the service itself on each start so that an
    // install that was not told does not go without. False with the Win32
    // error when the Service Control Manager refused.
    static bool SetFailureActions(DWORD& error);

  private:
    static void WINAPI ServiceMain(DWORD, wchar_t**);
    static DWORD WINAPI Handler(DWORD control, DWORD, void*, void*);
    static void Report(DWORD state, DWORD exitCode = NO_ERROR);
};
