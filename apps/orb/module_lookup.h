// Where the show's music module is looked for: the current folder, the
// executable's folder, and the installed data folder (found from the
// executable's own place first, so that an installed tree can be moved,
// then where it was installed).
#pragma once
#include <string>
#include <vector>

#include "host/os/input_file.h"

namespace apps {

// Where this program is and where it was to be installed.
struct InstallLayout {
  std::string exe_dir;         // the executable's folder, absolute; empty when unknown
  std::string current_dir;     // the current folder, absolute; empty when unknown
  std::string bin_dir;         // the programs' folder below the prefix ("bin")
  std::string data_from_bin;   // the data folder from the programs' folder ("../share/orb")
  std::string installed_data;  // the data folder, absolute ("/usr/local/share/orb")
};

// The layout of the running program: /proc/self/exe, the current folder and
// the folders compiled in.
InstallLayout ThisInstall();

// The paths at which `name` is looked for, in order: `name` itself (the
// current folder), then beside the executable unless that is the current
// folder, then in the data folder beside the programs' folder when the
// executable is in one, then in the installed data folder; none twice.
std::vector<std::string> ModulePlaces(const InstallLayout& layout, const std::string& name);

struct FoundModule {
  std::string path;  // where it is; empty when none of the places has it
  host::InputFile file;
  std::vector<std::string> tried;  // the places looked at, in order
};

// The first place at which something exists. What is there is opened
// (host::OpenInput), and may be of the wrong kind or unreadable: a module
// placed in a folder takes the place of those after it, even broken.
FoundModule FindModule(const std::vector<std::string>& places);

// "no music module: tried ./orb!.mod, /opt/orb/bin/orb!.mod, ..."
std::string NoModuleMessage(const std::vector<std::string>& tried);

}  // namespace apps
