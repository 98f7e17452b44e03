// Shell operations the setup program needs (Windows): the folder picker,
// the path of the program's own executable, and shortcut files. Each one
// that uses COM initialises and uninitialises it around its own work.
#pragma once

#include <windows.h>

// Shows the shell's folder picker (no owner, the desktop as root, no button
// for new folders) with title above the tree. path must hold MAX_PATH wide
// characters. Returns 1 with the chosen folder's file-system path in path,
// or 0 when the user cancelled (path is then to be ignored).
int browse_for_folder(wchar_t* path, const wchar_t* title);

// Writes the full path, in long-name form, of the executable that contains
// this code into path (room for 512 wide characters). Returns 1, or 0 when
// the module or its file name cannot be had.
int get_module_path(wchar_t* path);

// Writes a shortcut file at link_path (relative paths are taken from the
// current directory) pointing to target, with description as its comment
// and the target's directory as its working directory (a drive root keeps
// its backslash: C:\ for C:\tool.exe). Returns 1 when the file was saved;
// 0 when target is longer than 259 characters or has no backslash, when
// the shell-link object cannot be made, or when the file was not saved.
int create_shortcut_file(const wchar_t* link_path, const wchar_t* target,
                         const wchar_t* description);
