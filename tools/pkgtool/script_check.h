// Checks of a setup script before pack writes it: problems that would make
// the setup program fail are errors, doubtful ones are warnings.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct SCRIPT_FINDING {
  bool error;        // false: a warning
  unsigned line;     // 1-based; 0 when the finding is about the whole script
  std::string text;
};

// Checks script against the rules the setup program reads it by; files are
// the package-relative paths ("dir\name") of the files being packed, where a
// picture named in [locale] must be. Returns the findings in line order.
std::vector<SCRIPT_FINDING> script_check(const std::vector<uint8_t>& script,
                                         const std::set<std::string>& files);
