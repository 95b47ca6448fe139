/*
 * Lists the paths at which a music module may lie, opens the first that holds something, and words
 * the message for when none does. ThisInstall gathers the folders, ModulePlaces turns them into
 * paths without touching the disk, and FindModule walks those in order. A folder that cannot be
 * found stays empty.
 */
#include "apps/orb/module_lookup.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "host/os/standard_streams.h"

namespace apps {

namespace {

namespace fs = std::filesystem;

// lexically_normal keeps a final slash ("/opt/orb/bin/." becomes "/opt/orb/bin/"), which would
// make equal folders compare unequal; the root "/" keeps its own.
std::string Normal(const std::string& path) {
  std::string p = fs::path(path).lexically_normal().string();
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Whether `dir` is a programs' folder `bin` below a prefix, as
// "/opt/orb/bin" is for "bin".
bool InBinDir(const std::string& dir, const std::string& bin) {
  if (bin.empty() || fs::path(bin).is_absolute()) return false;
  std::string tail = "/" + Normal(bin);
  std::string d = Normal(dir);
  // The slash in `tail` keeps "/opt/sbin" from matching "bin", and the strict > refuses "/bin"
  // itself, which has no prefix before it.
  return d.size() > tail.size() && d.compare(d.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

InstallLayout ThisInstall() {
  InstallLayout layout{
      .bin_dir = ORB_INSTALL_BINDIR, .data_from_bin = ORB_DATA_FROM_BINDIR, .installed_data = ORB_INSTALL_DATA};
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (!error) layout.exe_dir = exe.parent_path().string();
  fs::path cwd = fs::current_path(error);
  if (!error) layout.current_dir = cwd.string();
  return layout;
}

std::vector<std::string> ModulePlaces(const InstallLayout& layout, const std::string& name) {
  std::vector<std::string> places = {name};
  auto add = [&places](const std::string& path) {
    if (std::find(places.begin(), places.end(), path) == places.end()) places.push_back(path);
  };
  if (!layout.exe_dir.empty() && Normal(layout.exe_dir) != Normal(layout.current_dir))
    add(Normal(layout.exe_dir + "/" + name));
  if (!layout.exe_dir.empty() && InBinDir(layout.exe_dir, layout.bin_dir) && !layout.data_from_bin.empty())
    add(Normal(layout.exe_dir + "/" + layout.data_from_bin + "/" + name));
  if (!layout.installed_data.empty()) add(Normal(layout.installed_data + "/" + name));
  return places;
}

FoundModule FindModule(const std::vector<std::string>& places) {
  FoundModule found;
  for (const std::string& place : places) {
    found.tried.push_back(place);
    host::InputFile in = host::OpenInput(place);
    // Only a path that is not there lets the search go on; another problem, such as a file that
    // may not be read, ends it and is kept in found.file.
    bool absent = in.problem == host::InputFile::Problem::kCannotOpen &&
                  (in.system_error == ENOENT || in.system_error == ENOTDIR);
    if (absent) continue;
    found.path = place;
    found.file = std::move(in);
    return found;
  }
  return found;
}

std::string NoModuleMessage(const std::vector<std::string>& tried) {
  std::string text = "no music module: tried";
  for (size_t i = 0; i < tried.size(); ++i) {
    const std::string& p = tried[i];
    text += (i == 0 ? " " : ", ") + host::PrintableName(fs::path(p).is_absolute() ? p : "./" + p);
  }
  return text;
}

}  // namespace apps
