// Helpers shared by the setup script tests.
#pragma once

#include <cstdio>
#include <string>

#include "setup_script.h"

// A loaded script that frees itself; the bytes may hold NULs.
struct LoadedScript {
  SETUP_SCRIPT script;
  explicit LoadedScript(const std::string &text, const char *suffix = "") {
    setup_script_load(&script, text.data(), text.size());
    snprintf(script.locale_suffix, sizeof script.locale_suffix, "%s", suffix);
  }
  ~LoadedScript() { setup_script_free(&script); }
  LoadedScript(const LoadedScript &) = delete;
  LoadedScript &operator=(const LoadedScript &) = delete;
  SETUP_SCRIPT *operator->() { return &script; }
  SETUP_SCRIPT *get() { return &script; }
};
