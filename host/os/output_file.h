// Files the programs write, kept under their final names only when whole:
// the bytes go to a temporary file of a unique name beside the final one,
// which is flushed to the disk and renamed into place at the end. A failure
// or a signal removes the temporary file and leaves whatever was at the
// final name as it was. Outputs that are not regular files (a pipe, a
// device such as /dev/null) are written in place, and so is standard
// output ("-", /dev/stdout).
//
// Names are resolved by the kernel alone: a file already there is opened
// for writing first, so that its permissions decide whether it may be
// replaced, and a link that another user made in a sticky folder that all
// may write to (/tmp) is not followed, as the kernel's fs.protected_symlinks
// has it; through a
// link to nothing the kernel makes the file, which is removed again when the
// output is not kept. The replacement keeps the replaced file's owner and
// mode (one whose owner cannot be given is written over in place at the
// end instead).
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Whether `path` names standard output: "-", /dev/stdout, /dev/fd/1.
bool IsStandardOutput(const std::string& path);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with "cannot write PATH: reason" in *error. Also false when a
  // signal came while a pipe was being opened (InterruptRequested()).
  // Standard output's names (IsStandardOutput) open it as OpenDescriptor.
  bool Open(const std::string& path, std::string* error);
  // Writes in place to a copy of descriptor `fd` (standard output), named
  // `name` in messages.
  bool OpenDescriptor(int fd, const std::string& name, std::string* error);
  bool IsOpen() const { return fd_ >= 0; }
  // Written in place: the output is a pipe or a device.
  bool Direct() const { return direct_; }
  // Whether the output takes writes at given offsets.
  bool Seekable() const;

  // All of `size` bytes, at the end or at `offset`; false after the first
  // failure, whose reason Error() gives. A temporary file's bytes written at
  // the end are handed to the disk as they come, a few MiB at a time, so
  // that Commit's flush waits only for the last of them.
  bool Write(const void* data, size_t size);
  bool WriteAt(uint64_t offset, const void* data, size_t size);
  // Marks the output as failed with a reason of the caller's.
  void Fail(const std::string& reason);
  bool Failed() const { return !error_.empty(); }
  // "cannot write PATH: reason".
  const std::string& Error() const { return error_; }

  // Flushes the file to the disk (unless `sync` is false) and closes it,
  // still under its temporary name, so that a run can finish all of its
  // outputs before any takes its name; false with the reason in *error
  // (the temporary file is then removed).
  bool Close(std::string* error, bool sync = true);
  // Closes the file as Close does, if it is open, and renames it into
  // place; false with the reason in *error (the temporary file is then
  // removed). Committing a file that is not open succeeds.
  bool Commit(std::string* error, bool sync = true);
  // Closes and removes the temporary file; the final name is not touched.
  void Discard();

  const std::string& Path() const { return path_; }
  // The file being written, for a writer of its own (the video encoder);
  // empty for an output written in place.
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  void SetError(int error_number);
  void SetOpenError(int error_number);
  void StartWriteback();
  void OpenReplacement(bool exists);
  void PutInPlace(bool sync);
  void CopyOver(bool sync);
  int fd_ = -1;
  int folder_ = -1;    // the folder of the temporary file
  int original_ = -1;  // the file being replaced, opened for writing
  struct stat original_stat_ {};
  bool replaced_ = false;      // a file was at the final name
  bool keep_inode_ = false;    // its owner could not be given: written over in place
  bool placeholder_ = false;   // made empty through a link to nothing, until the end
  uint64_t end_ = 0;           // bytes written by Write so far
  uint64_t written_back_ = 0;  // of which handed to the disk
  bool direct_ = false;
  bool no_offsets_ = false;     // a descriptor that does not start at offset 0
  std::string path_;            // as the user gave it, for messages
  std::string target_;          // where the file ends up, as the kernel found it
  std::string temporary_;       // empty for a direct output
  std::string temporary_name_;  // its name in folder_
  std::string error_;
};

// Where a file is, to tell whether two paths name the same one: its device
// and inode when it exists (its symbolic links followed); else the place it
// would be created at, its folder resolved.
struct FileLocation {
  bool exists = false;
  bool device_file = false;  // a character device
  dev_t device = 0;
  ino_t inode = 0;
  std::string place;
};
// Standard output's and standard input's names ("-" among them) are located
// at the program's own descriptors 1 and 0.
FileLocation LocateFile(const std::string& path, bool output = true);
bool SameFile(const FileLocation& a, const FileLocation& b);

// A path the run reads or writes, and what it is to the user ("--wav",
// "the module").
struct RunPath {
  std::string role;
  std::string path;
  bool output = true;
};
// "--wav x and --timeline x are the same file" for the first two paths that
// name one file (of which at least one is written); empty when none do.
// Character devices (/dev/null, a terminal) are no file here.
std::string FindSameFile(const std::vector<RunPath>& paths);

}  // namespace host
