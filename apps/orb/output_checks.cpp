#include "apps/orb/output_checks.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "host/os/input_file.h"
#include "host/os/output_file.h"
#include "host/os/standard_streams.h"

namespace apps {

namespace {

bool MakeFolder(const std::string& dir, std::string* error) {
  if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    *error = host::PrintableName(dir) + ": not a folder";
    return false;
  }
  *error = host::PrintableName(dir) + ": " + std::strerror(errno);
  return false;
}

// Whether `path` can be written, found out before the show runs: a file of
// the kind the output will be written to is made beside it and removed
// again, and what is at the path is not touched. Devices and pipes are
// taken as they are.
bool CanWrite(const std::string& path, std::string* error) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
  host::OutputFile probe;
  return probe.Open(path, error);  // the probe's temporary file goes with it
}

// A frame of --frames, or the temporary file of one that a killed run left.
bool IsFrameFile(const std::string& name) {
  std::string frame = name;
  if (!frame.empty() && frame[0] == '.') {
    size_t dot = frame.rfind('.');
    if (dot == 0 || frame.size() - dot != 7) return false;
    frame = frame.substr(1, dot - 1);
  }
  constexpr size_t kDigitsAt = 6;  // after "frame-"
  if (frame.size() < kDigitsAt + 6 + 4 || frame.compare(0, kDigitsAt, "frame-") != 0 ||
      frame.compare(frame.size() - 4, 4, ".png") != 0)
    return false;
  for (size_t i = kDigitsAt; i < frame.size() - 4; ++i)
    if (frame[i] < '0' || frame[i] > '9') return false;
  return true;
}

// The frames of an earlier run in the folder, which are to be replaced;
// false when something else is there, which a run must not mix with its
// frames.
bool EarlierFrames(const std::string& dir, std::vector<std::string>* frames, std::string* error) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.c_str()), closedir);
  if (!folder) {
    *error = dir + ": " + std::strerror(errno);
    return false;
  }
  while (const dirent* e = readdir(folder.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!IsFrameFile(name)) {
      *error = dir + " holds " + name +
               ", which is not a frame: --frames takes a new or empty folder, or one with only the frames of an "
               "earlier run";
      return false;
    }
    frames->push_back(dir + "/" + name);
  }
  return true;
}

}  // namespace

int CheckOutputs(const OrbOptions& o, const std::string& module, std::string* error) {
  std::vector<host::RunPath> paths;
  for (const auto& [role, file] :
       {std::pair{"--record", &o.record}, std::pair{"--wav", &o.wav}, std::pair{"--timeline", &o.timeline},
        std::pair{"--digest", &o.digest}, std::pair{"--frames", &o.frames_dir}})
    if (!file->empty()) paths.push_back({role, *file});
  if (o.music != false && !module.empty() && !host::IsStandardInput(module))
    paths.push_back({o.module.empty() ? "the show's module" : "--module", module, false});
  *error = host::FindSameFile(paths);
  if (!error->empty()) return kRefused;
  // A video takes long to make: one already there is replaced only when asked.
  struct stat st {};
  if (!o.record.empty() && !o.force && stat(o.record.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    *error = host::PrintableName(o.record) + " exists: give --force to replace it";
    return kRefused;
  }
  std::vector<std::string> earlier;
  if (!o.frames_dir.empty()) {
    if (!MakeFolder(o.frames_dir, error)) return 1;
    if (!EarlierFrames(o.frames_dir, &earlier, error)) return kRefused;
    if (!CanWrite(o.frames_dir + "/frame-000000.png", error)) return 1;
  }
  for (const std::string* file : {&o.record, &o.wav, &o.timeline, &o.digest})
    if (!file->empty() && !CanWrite(*file, error)) return 1;
  if (earlier.empty()) return 0;
  for (const std::string& frame : earlier) {
    if (unlink(frame.c_str()) != 0 && errno != ENOENT) {
      *error = "cannot remove " + host::PrintableName(frame) + ": " + std::strerror(errno);
      return 1;
    }
  }
  std::fprintf(stderr, "orb: removed the %zu frames of an earlier run from %s\n", earlier.size(),
               host::PrintableName(o.frames_dir).c_str());
  return 0;
}

}  // namespace apps
