// The files a run is to write, checked before anything of the run happens:
// a run whose outputs meet each other or its input, or that would replace a
// file it may not, is refused; one that could not keep its results fails at
// once rather than at its end. Shared by the programs, each of which
// describes its outputs and picks the checks it makes, in its own order.
#pragma once
#include <string>
#include <vector>

#include "host/os/output_file.h"

namespace host {

// What a check came to: the run goes on, or it is refused (what the user
// asked for cannot be done: exit code 2), or it failed (something could not
// be made or written: exit code 1). The message has no program name.
struct CheckResult {
  enum class Kind { kOk, kRefused, kFailed };
  static constexpr int kRefusedExitCode = 2;
  static constexpr int kFailedExitCode = 1;

  static CheckResult Ok() { return {}; }
  static CheckResult Refused(std::string message) { return {Kind::kRefused, std::move(message)}; }
  static CheckResult Failed(std::string message) { return {Kind::kFailed, std::move(message)}; }

  bool Passed() const { return kind == Kind::kOk; }
  // 0, kRefusedExitCode or kFailedExitCode.
  int ExitCode() const;

  Kind kind = Kind::kOk;
  std::string message;
};

// A file or a folder the run writes, and what it is to the user ("--wav").
struct RunOutput {
  std::string role;
  std::string path;
  // A regular file already there is replaced only when the run is forced.
  bool needs_force = false;
  // A folder of frames (FrameName), made when absent, which may hold only
  // the frames of an earlier run.
  bool frames_folder = false;
};

// The run's files: what it writes and the files it reads.
class RunFiles {
 public:
  // An empty path is no output.
  void AddOutput(RunOutput output);
  // An empty path is no input. Standard input ("-") is the file it reads
  // from, as for a path.
  void AddInput(const std::string& role, const std::string& path);

  const std::vector<RunOutput>& Outputs() const { return outputs_; }
  // The inputs and the outputs in the order they were added, which is the
  // order in which a message names two of them.
  const std::vector<RunPath>& Paths() const { return paths_; }

 private:
  std::vector<RunOutput> outputs_;
  std::vector<RunPath> paths_;
};

// "--wav x and --timeline x are the same file": refused when two of the
// outputs, or an output and an input, name one file.
CheckResult CheckSameFiles(const RunFiles& files);

// "x: the file exists (use --force to overwrite it)": refused for the first
// output that needs force and names a regular file, unless `force`.
CheckResult CheckExisting(const RunFiles& files, bool force);

// "--wav -: standard output is a terminal (send it to a file or a pipe)":
// refused when descriptor `fd`, to which `role` writes, is a terminal.
CheckResult CheckNotTerminal(const std::string& role, int fd);

// The folder at `dir` made when absent; failed when it cannot be, or when
// something other than a folder is there ("dir: not a folder").
CheckResult MakeFolder(const std::string& dir);

// Whether `path` can be written, found out before the run: a file of the
// kind the output will be written to is made beside it and removed again,
// and what is at the path is not touched. Devices and pipes are taken as
// they are. Failed with "cannot write PATH: reason".
CheckResult ProbeWritable(const std::string& path);

// The name of frame `index` in a folder of frames: "frame-000042.png".
std::string FrameName(long long index);
// A frame's name, or that of the temporary file a frame's writer left
// behind when it was killed (".frame-000042.png.Ab3dE9").
bool IsFrameFile(const std::string& name);

// The frames of an earlier run in `dir` (their paths, in *frames), which
// are to be replaced: refused when anything else is there, which a run must
// not mix with its frames, or when the folder cannot be read.
CheckResult ListEarlierFrames(const std::string& dir, std::vector<std::string>* frames);

// Each file removed (one already gone is fine); failed at the first that
// stays, with "cannot remove PATH: reason".
CheckResult RemoveFiles(const std::vector<std::string>& paths);

// The checks a run makes before it starts, the first that does not pass
// told: the same files; an existing file without `force`; each folder of
// frames made, listed (its earlier frames added to *earlier_frames, for the
// caller to remove once nothing else stops the run) and probed; then, with
// `probe`, each other output probed.
CheckResult CheckOutputs(const RunFiles& files, bool force, bool probe, std::vector<std::string>* earlier_frames);

}  // namespace host
