// pkgtool pack: stub + digest + script block + tree block + data area, from a
// script file and a directory tree on disk.
#pragma once

struct PACK_OPTIONS {
  const char* stub_path;
  const char* script_path;
  const char* tree_path;
  const char* output_path;
  int level;    // deflate level 0..9, or PACKAGE_STORE for no compression
  bool strict;  // warnings about the script count as errors
};

// Writes the package; prints a one-line error per problem on failure and a
// one-line summary on success. The output is written to a temporary file
// beside it and renamed into place only when whole, so a failed or
// interrupted pack leaves an existing output as it was. Returns 0, or 1
// when anything could not be read or written or the input was refused.
int pack_package(const PACK_OPTIONS* options);
