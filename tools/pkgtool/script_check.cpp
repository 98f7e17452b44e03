#include "script_check.h"

#include <algorithm>
#include <cctype>

#include "pack_names.h"

namespace {

// The section names the setup program looks for; it compares them byte for
// byte, so "[Install]" is a section nobody reads.
const char* const kSections[] = {"locale",    "prepare",  "bin_32",  "bin_64", "uninstall",
                                 "register",  "shortcuts", "install", "run"};

// Lines of the script without their LF (and a CR before it).
std::vector<std::string> split_lines(const std::vector<uint8_t>& script) {
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t byte : script) {
    if (byte == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(byte));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The name between "[" and "]" of a header line, or the rest of the line
// when there is no "]".
std::string header_name(const std::string& line) {
  const size_t close = line.find(']');
  return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

void add(std::vector<SCRIPT_FINDING>* findings, bool error, unsigned line, const std::string& text) {
  findings->push_back({error, line, text});
}

// One [locale] section (plain or localised) starting at header index h.
void check_locale(const std::vector<std::string>& lines, size_t h, const std::set<std::string>& files,
                  std::vector<SCRIPT_FINDING>* findings) {
  size_t count = 0;
  size_t at = h + 1;
  while (at < lines.size() && (lines[at].empty() || lines[at][0] != '[')) {
    count++;
    at++;
  }
  const std::string header = "[" + header_name(lines[h]) + "]";
  const unsigned line = static_cast<unsigned>(h + 1);
  // A warning: an unattended installation needs no window texts, and the
  // setup program shows what there is.
  if (count < 6) {
    add(findings, false, line,
        header + " has " + std::to_string(count) +
            " lines; it needs six: window title, label, target directory, Start caption, "
            "cancel caption and status prefix (a picture path may follow)");
    return;
  }
  if (count > 7)
    add(findings, false, line,
        header + " has " + std::to_string(count) + " lines; lines after the seventh are never read");
  if (count >= 7 && !lines[h + 7].empty() && files.count(lines[h + 7]) == 0) {
    std::string hint;
    if (lines[h + 7].find('/') != std::string::npos) hint = " (paths inside the package use \\)";
    add(findings, false, static_cast<unsigned>(h + 8),
        "the picture " + lines[h + 7] + " is not a file in the tree" + hint +
            "; the setup window would show none");
  }
}

}  // namespace

std::vector<SCRIPT_FINDING> script_check(const std::vector<uint8_t>& script,
                                         const std::set<std::string>& files) {
  std::vector<SCRIPT_FINDING> findings;
  const std::vector<std::string> lines = split_lines(script);
  // Editors add it unasked; the setup program would then miss a header on
  // the first line.
  if (script.size() >= 3 && script[0] == 0xEF && script[1] == 0xBB && script[2] == 0xBF)
    add(&findings, true, 1,
        "the script starts with a byte-order mark, which hides its first line from the setup "
        "program; save it as UTF-8 without one");
  for (size_t i = 0; i < lines.size(); i++) {
    if (!pack_is_utf8(lines[i], nullptr)) {
      add(&findings, true, static_cast<unsigned>(i + 1),
          "the script is not UTF-8 (save it as UTF-8; the setup program reads nothing else)");
      break;
    }
  }
  bool has_locale = false;
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].empty() || lines[i][0] != '[') continue;
    const std::string name = header_name(lines[i]);
    const std::string base = name.substr(0, name.find('.'));
    if (base == "locale") {
      has_locale = true;
      check_locale(lines, i, files, &findings);
      continue;
    }
    for (const char* section : kSections) {
      if (base != section && lower(base) == section) {
        add(&findings, false, static_cast<unsigned>(i + 1),
            "[" + name + "] is not a section the setup program reads: section names are lower case ([" +
                section + name.substr(base.size()) + "])");
      }
    }
  }
  if (!has_locale)
    add(&findings, false, 0,
        "the script has no [locale] section: the setup window would have no texts");
  size_t last = lines.size();
  while (last > 0 && lines[last - 1].empty()) last--;
  if (last == 0 || lines[last - 1][0] != '[')
    add(&findings, false, static_cast<unsigned>(last),
        "the script does not end with the line []: its last section ends only where the script "
        "does");
  std::stable_sort(findings.begin(), findings.end(),
                   [](const SCRIPT_FINDING& a, const SCRIPT_FINDING& b) { return a.line < b.line; });
  return findings;
}
