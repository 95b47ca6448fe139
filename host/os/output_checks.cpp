/*
 * Decides before a run whether its outputs may be written, and makes and recognises the names of
 * frame files. RunFiles gathers the paths, and CheckOutputs takes them through the checks in turn,
 * stopping at the first CheckResult that has not passed. A refusal and a failure of the system are
 * kept apart because ExitCode maps them to different codes. ListEarlierFrames also hands back the
 * paths of the old frames, in the form FrameFolder::Open takes.
 */
#include "host/os/output_checks.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "host/os/frame_folder.h"
#include "host/os/input_file.h"
#include "host/os/standard_streams.h"

namespace host {

namespace {

constexpr const char* kFramePrefix = "frame-";
constexpr const char* kFrameSuffix = ".png";
constexpr size_t kFrameDigits = 6;  // at least: a longer run takes more
// The random part of a temporary file's name (OutputFile): ".NAME.XXXXXX".
constexpr size_t kTemporaryTail = 7;

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int CheckResult::ExitCode() const {
  switch (kind) {
    case Kind::kOk:
      return 0;
    case Kind::kRefused:
      return kRefusedExitCode;
    case Kind::kFailed:
      break;
  }
  return kFailedExitCode;
}

void RunFiles::AddOutput(RunOutput output) {
  // An empty path stands for an output that is not in use, and is left out of every check.
  if (output.path.empty()) return;
  // The path is copied here before the next line moves `output` away; the two lines cannot be
  // swapped.
  paths_.push_back({output.role, output.path, true});
  outputs_.push_back(std::move(output));
}

void RunFiles::AddInput(const std::string& role, const std::string& path) {
  if (!path.empty()) paths_.push_back({role, path, false});
}

CheckResult CheckSameFiles(const RunFiles& files) {
  std::string clash = FindSameFile(files.Paths());
  return clash.empty() ? CheckResult::Ok() : CheckResult::Refused(clash);
}

CheckResult CheckExisting(const RunFiles& files, bool force) {
  if (force) return CheckResult::Ok();
  // Only an existing regular file needs --force; a missing file, a device or a folder passes here.
  for (const RunOutput& o : files.Outputs())
    if (o.needs_force && !IsStandardOutput(o.path) && IsRegularFile(o.path))
      return CheckResult::Refused(PrintableName(o.path) + ": the file exists (use --force to overwrite it)");
  return CheckResult::Ok();
}

CheckResult CheckNotTerminal(const std::string& role, int fd) {
  if (!isatty(fd)) return CheckResult::Ok();
  return CheckResult::Refused(role + " -: standard output is a terminal (send it to a file or a pipe)");
}

CheckResult MakeFolder(const std::string& dir) {
  // EEXIST is no failure yet: the stat below tells whether what exists is a folder, and follows a
  // symbolic link to one. Only the last part of the path is created, so a missing parent fails.
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    return CheckResult::Failed(PrintableName(dir) + ": " + std::strerror(errno));
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return CheckResult::Ok();
  return CheckResult::Failed(PrintableName(dir) + ": not a folder");
}

CheckResult ProbeWritable(const std::string& path) {
  struct stat st {};
  // An existing device, FIFO or socket passes without being opened; a missing path, a regular file
  // or a folder goes on to the trial open.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return CheckResult::Ok();
  OutputFile probe;  // its temporary file goes with it
  std::string error;
  return probe.Open(path, &error) ? CheckResult::Ok() : CheckResult::Failed(error);
}

std::string FrameName(long long index) {
  char digits[32];
  // Pads to six digits and never cuts: 42 gives frame-000042.png, 1234567 gives frame-1234567.png.
  std::snprintf(digits, sizeof digits, "%0*lld", static_cast<int>(kFrameDigits), index);
  return kFramePrefix + std::string(digits) + kFrameSuffix;
}

// Accepts a frame's name or that of its temporary file. For ".frame-000001.png.a1B2c3" the last
// dot starts a tail of 7 characters; without the tail and the leading dot, "frame-000001.png"
// remains to be checked. ".frame-000001.png" fails, its tail ".png" being only 4 long.
bool IsFrameFile(const std::string& name) {
  std::string frame = name;
  if (!frame.empty() && frame[0] == '.') {
    size_t dot = frame.rfind('.');
    if (dot == 0 || frame.size() - dot != kTemporaryTail) return false;
    frame = frame.substr(1, dot - 1);
  }
  const size_t prefix = std::strlen(kFramePrefix), suffix = std::strlen(kFrameSuffix);
  // The length test comes first: it demands at least 6 + 6 + 4 = 16 characters, which keeps the
  // subtraction for the suffix from wrapping below zero.
  if (frame.size() < prefix + kFrameDigits + suffix || frame.compare(0, prefix, kFramePrefix) != 0 ||
      frame.compare(frame.size() - suffix, suffix, kFrameSuffix) != 0)
    return false;
  for (size_t i = prefix; i < frame.size() - suffix; ++i)
    if (frame[i] < '0' || frame[i] > '9') return false;
  return true;
}

CheckResult ListEarlierFrames(const std::string& dir, std::vector<std::string>* frames) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.c_str()), closedir);
  if (!folder) return CheckResult::Refused(PrintableName(dir) + ": " + std::strerror(errno));
  // Gathered apart from *frames, so a refusal halfway through the folder adds nothing to the
  // caller's list.
  std::vector<std::string> found;
  while (const dirent* e = readdir(folder.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!IsFrameFile(name) && !IsFrameStaging(name))
      return CheckResult::Refused(PrintableName(dir) + " holds " + PrintableName(name) +
                                  ", which is not a frame: --frames takes a new or empty folder, or one with only "
                                  "the frames of an earlier run");
    found.push_back(dir + "/" + name);
  }
  frames->insert(frames->end(), found.begin(), found.end());
  return CheckResult::Ok();
}

CheckResult RemoveFiles(const std::vector<std::string>& paths) {
  // A file that is already gone counts as removed; the first other error stops the loop and leaves
  // the remaining paths alone.
  for (const std::string& path : paths)
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      return CheckResult::Failed("cannot remove " + PrintableName(path) + ": " + std::strerror(errno));
  return CheckResult::Ok();
}

// The checks that only look come first, so a clash of paths or a missing --force is reported
// before a folder is made or a trial file written. Frame folders are made, listed and probed
// whatever `probe` says; it governs only the other outputs.
CheckResult CheckOutputs(const RunFiles& files, bool force, bool probe, std::vector<std::string>* earlier_frames) {
  CheckResult r = CheckSameFiles(files);
  if (r.Passed()) r = CheckExisting(files, force);
  for (const RunOutput& o : files.Outputs()) {
    // Tests the result of the step before, be it the checks above or the previous folder; the last
    // folder's result is caught by the next loop or the final return.
    if (!r.Passed()) return r;
    if (!o.frames_folder) continue;
    r = MakeFolder(o.path);
    if (r.Passed()) r = ListEarlierFrames(o.path, earlier_frames);
    if (r.Passed()) r = ProbeWritable(o.path + "/" + FrameName(0));
  }
  for (const RunOutput& o : files.Outputs()) {
    if (!r.Passed()) return r;
    if (probe && !o.frames_folder) r = ProbeWritable(o.path);
  }
  return r;
}

}  // namespace host
