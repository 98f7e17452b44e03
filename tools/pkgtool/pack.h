// pkgtool pack: stub + digest + script block + tree block + data area, from a
// script file and a directory tree on disk.
#pragma once

struct PACK_OPTIONS {
  const char* stub_path;
  const char* script_path;
  const char* tree_path;
  const char* output_path;
  int level;  // deflate level 0..9, or PACKAGE_STORE for no compression
};

// Writes the package; prints a one-line error on failure. Returns the exit
// status: 0, or 1 when anything could not be read or written.
int pack_package(const PACK_OPTIONS* options);
