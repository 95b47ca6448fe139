#include "host/os/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "host/os/signals.h"
#include "host/os/standard_streams.h"

namespace host {

namespace {

// Longer names are cut in the temporary name, which must stay within the
// 255 bytes a folder entry holds.
constexpr size_t kMaxNameInTemporary = 200;
constexpr int kMaxLinks = 40;  // as the kernel follows them
// Writes to a temporary file start its writeback once this much is waiting.
constexpr uint64_t kWritebackBytes = 1u << 20;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with its symbolic links followed, the last one also when it
// points at nothing yet (the file is then made where it points); false
// with errno set when a part of it cannot be looked at.
bool FollowLinks(const std::string& path, std::string* target, struct stat* st, bool* exists) {
  std::string p = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    if (lstat(p.c_str(), st) != 0) {
      if (errno != ENOENT) return false;
      *exists = false;
      *target = p;
      return true;
    }
    if (!S_ISLNK(st->st_mode)) {
      *exists = true;
      *target = p;
      return true;
    }
    char link[PATH_MAX];
    ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
    if (n < 0) return false;
    link[n] = '\0';
    p = link[0] == '/' ? std::string(link) : FolderOf(p) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

// A new file of a unique name beside `target`, created as the final file
// would be (mode 0666 less the umask). Each thread draws its own names:
// files are written from several at once (FrameWriter).
int CreateTemporary(const std::string& target, std::string* temporary) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string stem = FolderOf(target) + "/." + NameOf(target).substr(0, kMaxNameInTemporary) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem;
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *temporary = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::SetError(int error_number) {
  if (error_.empty()) error_ = "cannot write " + PrintableName(path_) + ": " + std::strerror(error_number);
}

void OutputFile::Fail(const std::string& reason) {
  if (error_.empty()) error_ = "cannot write " + PrintableName(path_) + ": " + reason;
}

bool OutputFile::Open(const std::string& path, std::string* error) {
  Discard();
  no_offsets_ = false;
  end_ = written_back_ = 0;
  path_ = path;
  error_.clear();
  struct stat st {};
  bool exists = false;
  if (!FollowLinks(path, &target_, &st, &exists)) {
    SetError(errno);
  } else if (exists && S_ISDIR(st.st_mode)) {
    SetError(EISDIR);
  } else if (exists && !S_ISREG(st.st_mode)) {
    // A pipe waits here for its reader; a signal ends the wait.
    direct_ = true;
    while ((fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC)) < 0 && errno == EINTR && !InterruptRequested()) {
    }
    if (fd_ < 0) SetError(errno);
  } else {
    direct_ = false;
    fd_ = CreateTemporary(target_, &temporary_);
    if (fd_ < 0) {
      SetError(errno);
    } else if (exists) {
      fchmod(fd_, st.st_mode & 07777);  // the replaced file's permissions
    }
  }
  if (fd_ >= 0) return true;
  if (error) *error = error_;
  return false;
}

bool OutputFile::OpenDescriptor(int fd, const std::string& name, std::string* error) {
  Discard();
  path_ = name;
  target_.clear();
  error_.clear();
  direct_ = true;
  fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  // Writes at offsets would not land where a file opened for appending, or
  // already written to, begins.
  no_offsets_ = fd_ >= 0 && (lseek(fd_, 0, SEEK_CUR) > 0 || (fcntl(fd_, F_GETFL) & O_APPEND));
  if (fd_ >= 0) return true;
  SetError(errno);
  if (error) *error = error_;
  return false;
}

bool OutputFile::Seekable() const { return fd_ >= 0 && !no_offsets_ && lseek(fd_, 0, SEEK_CUR) >= 0; }

bool OutputFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || Failed()) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR && !InterruptRequested()) continue;
      SetError(errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
    end_ += static_cast<uint64_t>(n);
  }
  if (!direct_ && end_ - written_back_ >= kWritebackBytes) StartWriteback();
  return true;
}

// The pages written since the last call go to the disk in the background
// (the call does not wait for them); the flush at the end then has only the
// tail left to wait for. A failure here is not the write's: the flush
// reports it.
void OutputFile::StartWriteback() {
#if defined(__linux__)
  sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(end_ - written_back_),
                  SYNC_FILE_RANGE_WRITE);
#endif
  written_back_ = end_;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (fd_ < 0 || Failed()) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR && !InterruptRequested()) continue;
      SetError(errno);
      return false;
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Commit(std::string* error, bool sync) {
  if (fd_ < 0 && !Failed()) return true;
  if (fd_ >= 0 && !Failed() && sync && !direct_ && fsync(fd_) != 0) SetError(errno);
  if (fd_ >= 0 && close(fd_) != 0 && !Failed()) SetError(errno);
  fd_ = -1;
  if (!Failed() && !direct_) {
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
      SetError(errno);
    } else {
      temporary_.clear();
      // The new name itself is kept on the disk with its folder.
      int folder = sync ? open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
      if (folder >= 0) {
        fsync(folder);
        close(folder);
      }
    }
  }
  if (!Failed()) return true;
  Discard();
  if (error) *error = error_;
  return false;
}

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

FileLocation LocateFile(const std::string& path) {
  FileLocation where;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    where.exists = true;
    where.device = st.st_dev;
    where.inode = st.st_ino;
    return where;
  }
  std::string target = path;
  bool exists = false;
  if (!FollowLinks(path, &target, &st, &exists)) target = path;
  char folder[PATH_MAX];
  where.place = realpath(FolderOf(target).c_str(), folder) ? std::string(folder) + "/" + NameOf(target) : target;
  return where;
}

bool SameFile(const FileLocation& a, const FileLocation& b) {
  if (a.exists != b.exists) return false;
  return a.exists ? a.device == b.device && a.inode == b.inode : a.place == b.place;
}

std::string FindSameFile(const std::vector<RunPath>& paths) {
  std::vector<FileLocation> where;
  where.reserve(paths.size());
  for (const RunPath& p : paths) where.push_back(LocateFile(p.path));
  for (size_t i = 0; i < paths.size(); ++i)
    for (size_t j = i + 1; j < paths.size(); ++j)
      if ((paths[i].output || paths[j].output) && SameFile(where[i], where[j]))
        return paths[i].role + " " + PrintableName(paths[i].path) + " and " + paths[j].role + " " +
               PrintableName(paths[j].path) + " are the same file";
  return "";
}

}  // namespace host
