// The rules a file name must meet before pack puts it in a package: what
// the setup program's tree walk accepts, and what Windows can hold.
#pragma once

#include <string>

// Whether text is well-formed UTF-8; *beyond_bmp (if given) tells whether it
// holds a character past U+FFFF.
bool pack_is_utf8(const std::string& text, bool* beyond_bmp);
// Why a file name cannot be packed (the rule it breaks), or null.
const char* pack_name_problem(const std::string& name);
// The name as Windows compares names in one folder: letter case folded code
// point by code point (folding needs a UTF-8 LC_CTYPE for non-ASCII names).
std::wstring pack_folded_name(const std::string& name);
