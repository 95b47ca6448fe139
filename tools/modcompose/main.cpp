// modcompose SCORE OUTPUT: builds the show's music module from its score.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/modcompose/module.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: modcompose SCORE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "modcompose: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  const modcompose::ComposeResult r = modcompose::ComposeModule(text.str());
  if (!r.ok) {
    std::cerr << argv[1] << ": " << r.error << "\n";
    return 1;
  }
  // Written beside the target and renamed, so a failed run never leaves half a module.
  const std::string temp = std::string(argv[2]) + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
    if (!out) {
      std::cerr << "modcompose: cannot write " << temp << "\n";
      return 1;
    }
  }
  if (std::rename(temp.c_str(), argv[2]) != 0) {
    std::cerr << "modcompose: cannot rename " << temp << " to " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
