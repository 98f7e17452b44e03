// The installation's work outside the window (Windows): batch files written
// into and run from the target directory, and the "[register]",
// "[shortcuts]" and "[run]" entries carried out one line at a time. Every
// failure is silent and skips only what depends on it.
#pragma once

#include <windows.h>

#include "setup_script.h"

// Writes the batch of section `name` (with "_<number>" when number is not 0)
// into `file` in the current directory, ended by last_line unless it is
// null. Returns 1 when the file was written, 0 when the section is absent or
// the file cannot be created.
int write_batch(SETUP_SCRIPT *script, const char *name, int number, const wchar_t *file,
                const char *last_line);

// Runs the batch `file` hidden through cmd.exe in `directory` (made current)
// and returns when the batch has deleted itself or its interpreter has
// ended; at once when the interpreter cannot be started.
void run_batch(const wchar_t *file, const wchar_t *directory);

// True when this 32-bit program runs on 64-bit Windows. IsWow64Process is
// looked up at each call: systems without it are 32-bit.
bool is_wow64();

// One "[register]" line: opens or creates the key (in the 32-bit view when
// a 32-bit setup runs on 64-bit Windows, where the system redirects it) and
// writes a REG_DWORD or a REG_SZ with its NUL.
void apply_register_line(const char *line);

// One "[shortcuts]" line: a shortcut file below the current directory that
// points into target_dir.
void create_shortcut_line(const char *line, const wchar_t *target_dir);

// One "[run]" line: starts the program below target_dir with its parameters
// in its own directory, without waiting.
void run_line(const char *line, const wchar_t *target_dir);
