#pragma once
// Where the process looks for a DLL that something loads by a bare name.
// Every program of ours calls this first thing, before anything may load
// one.

// From now on a bare name is looked for in the program's own folder and in
// the system directory only: never in the current directory, which may be
// any folder the user can write to (the library writes its photo there), nor
// in the folders on PATH. False when the system refused the setting.
bool RestrictDllSearch();
