#pragma once
// Ctrl+C, Ctrl+Break, the console window's closing, logoff and shutdown.
//
// The library writes zp.bmp on the read's thread, inside its calls; the
// system calls a console control handler on a thread of its own, at any
// moment. A handler that deleted the photo itself could run before the
// library writes it, or while it does, and the photo would stay. So the
// handler touches no file: it notes the request and holds its thread, which
// keeps the process alive (returning would end it at once). The read's thread
// looks at the note once the library has returned and the photo is deleted,
// and ends the run. A read takes about a second; the system waits five for a
// closing console, longer at logoff and shutdown.

// Installs the handler. Before the first library call.
void WatchConsoleEnd();

// The event that asked the run to end (CTRL_C_EVENT ...), or -1 for none.
long ConsoleEndEvent();

// "Ctrl+C", "the console's closing" ... for the event.
const char* ConsoleEndName(long event);
