// Which options of a program's table its --help text does not list.
#pragma once
#include <string>
#include <vector>

#include "host/os/command_line.h"

namespace apps::testing {

// An option counts as listed where its label (`--name VALUE`, `-h, --help`)
// stands at the start of a line or after the option it shares the line
// with, and before its help or the option after it.
inline std::vector<std::string> UnlistedOptions(const std::vector<host::OptionInfo>& infos, const std::string& usage) {
  std::vector<std::string> missing;
  for (const host::OptionInfo& s : infos) {
    std::string label =
        (s.letter ? std::string("-") + s.letter + ", --" : "--") + s.name + (s.value.empty() ? "" : " " + s.value);
    bool listed = false;
    for (const char* before : {"\n  ", ", "})
      for (const char* after : {" ", ","}) listed |= usage.find(before + label + after) != std::string::npos;
    if (!listed) missing.push_back(label);
  }
  return missing;
}

}  // namespace apps::testing
