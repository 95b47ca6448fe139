#include "host/os/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

#include "host/os/input_file.h"
#include "host/os/signals.h"
#include "host/os/standard_streams.h"

namespace host {

namespace {

// Longer names are cut in the temporary name, which must stay within the
// 255 bytes a folder entry holds.
constexpr size_t kMaxNameInTemporary = 200;
constexpr int kMaxLinks = 40;  // as the kernel follows them
// The errno of OpenFollowing for a link it refuses, beyond the system's.
constexpr int kRefusedLink = 100000;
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

// A new file of a unique name in `folder`, beside `name`, created as the
// final file would be (mode 0666 less the umask). Each thread draws its own
// names: files are written from several at once (FrameWriter).
int CreateTemporary(int folder, const std::string& name, std::string* temporary) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string stem = "." + name.substr(0, kMaxNameInTemporary) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = stem;
    for (int i = 0; i < 6; ++i) candidate += kLetters[random() % (sizeof kLetters - 1)];
    int fd = openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *temporary = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// The absolute path of the file open at `fd`, as the kernel found it.
bool PathOfDescriptor(int fd, std::string* path) {
  char link[PATH_MAX];
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
  if (n <= 0 || link[0] != '/') return false;
  std::string found(link, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (found.size() > kDeleted.size() && found.compare(found.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    return false;
  *path = found;
  return true;
}

// The kernel's rule for links in shared folders (fs.protected_symlinks),
// kept whether or not this machine turns it on: a link in a sticky folder
// that all may write to is followed only when it is the follower's own or
// the folder owner's. Another user could otherwise point it at any file.
bool RefusedLink(const std::string& path) {
  struct stat link {
  }, folder{};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || stat(FolderOf(path).c_str(), &folder) != 0)
    return false;
  bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return shared && link.st_uid != geteuid() && link.st_uid != folder.st_uid;
}

// open(2) of the name, the last link followed only when RefusedLink allows
// it; -1 with errno, kRefusedLink for a refused link. In a sticky folder
// only the owner of an entry can replace it, so the entry looked at is the
// one followed: a name that becomes a link after the first open fails it.
int OpenFollowing(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_NOFOLLOW, 0666);
  if (fd >= 0 || errno != ELOOP) return fd;
  if (RefusedLink(path)) {
    errno = kRefusedLink;
    return -1;
  }
  return open(path.c_str(), flags, 0666);
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::SetError(int error_number) {
  if (error_.empty()) error_ = "cannot write " + PrintableName(path_) + ": " + std::strerror(error_number);
}

void OutputFile::SetOpenError(int error_number) {
  if (error_number == kRefusedLink)
    Fail("a symbolic link that another user made in a folder all may write to (sticky): not followed");
  else
    SetError(error_number);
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
  if (IsStandardOutput(path)) return OpenDescriptor(STDOUT_FILENO, path == "-" ? "standard output" : path, error);
  // Every name is looked up by the kernel, never by hand: its checks of
  // links planted in shared folders (fs.protected_symlinks) and of the
  // file's permissions then hold as for any other program.
  struct stat st {};
  bool exists = stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    SetError(errno);
  } else if (exists && S_ISDIR(st.st_mode)) {
    SetError(EISDIR);
  } else if (exists && !S_ISREG(st.st_mode)) {
    // A pipe waits here for its reader; a signal ends the wait.
    direct_ = true;
    while ((fd_ = OpenFollowing(path, O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0 && errno == EINTR &&
           !InterruptRequested()) {
    }
    if (fd_ < 0) SetOpenError(errno);
  } else {
    direct_ = false;
    OpenReplacement(exists);
  }
  if (fd_ >= 0) return true;
  Discard();
  if (error) *error = error_;
  return false;
}

// The temporary file beside the final one. A file already there is first
// opened for writing, as the kernel allows it or not (its mode, its owner,
// a link it would refuse to follow); the temporary file is made beside the
// file the kernel found and given its owner and mode.
void OutputFile::OpenReplacement(bool exists) {
  target_ = path_;
  replaced_ = exists;
  keep_inode_ = false;
  placeholder_ = false;
  struct stat link {};
  if (!exists && lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // A link to nothing: the kernel follows it, or refuses to, and makes
    // the file where it points, which stands in for the output until the
    // end and is removed again when the output is not kept.
    original_ = OpenFollowing(path_, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (original_ < 0) return SetOpenError(errno);
    placeholder_ = true;
  } else if (exists) {
    original_ = OpenFollowing(path_, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (original_ < 0) return SetOpenError(errno);
  }
  if (original_ >= 0) {
    struct stat st {};
    if (fstat(original_, &st) != 0) return SetError(errno);
    if (!S_ISREG(st.st_mode)) {  // changed since it was looked at: written in place
      direct_ = true;
      fd_ = original_;
      original_ = -1;
      return;
    }
    original_stat_ = st;
    std::string found;
    if (!PathOfDescriptor(original_, &found)) {
      // Without the kernel's name for the file, only a plain name is safe
      // to rename over.
      if (lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return Fail("a symbolic link, which cannot be followed safely here");
    } else {
      target_ = found;
    }
  }
  folder_ = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) folder_ = open(FolderOf(target_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) return SetError(errno);
  fd_ = CreateTemporary(folder_, NameOf(target_), &temporary_name_);
  if (fd_ < 0) return SetError(errno);
  temporary_ = FolderOf(target_) + "/" + temporary_name_;
  if (!replaced_) return;
  // The replaced file's owner, then its permissions (a change of owner
  // clears the set-id bits). A file of another owner that this user may
  // write is written over in place at the end instead, keeping its owner.
  if ((original_stat_.st_uid != geteuid() || original_stat_.st_gid != getegid()) &&
      fchown(fd_, original_stat_.st_uid, original_stat_.st_gid) != 0)
    keep_inode_ = true;
  fchmod(fd_, original_stat_.st_mode & 07777);
}

bool OutputFile::OpenDescriptor(int fd, const std::string& name, std::string* error) {
  Discard();
  path_ = name;
  target_.clear();
  error_.clear();
  direct_ = true;
  if (fd <= STDERR_FILENO && StandardStreamWasClosed(fd)) {
    // What the program opened in its place (/dev/null) is no output.
    Fail(fd == STDOUT_FILENO ? "standard output is closed" : "the stream is closed");
    if (error) *error = error_;
    return false;
  }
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

bool OutputFile::Close(std::string* error, bool sync) {
  if (fd_ >= 0) {
    if (!Failed() && sync && !direct_ && fsync(fd_) != 0) SetError(errno);
    if (close(fd_) != 0 && !Failed()) SetError(errno);
    fd_ = -1;
  }
  if (!Failed()) return true;
  Discard();
  if (error) *error = error_;
  return false;
}

bool OutputFile::Commit(std::string* error, bool sync) {
  if (!Close(error, sync)) return false;
  if (!temporary_name_.empty()) PutInPlace(sync);
  if (!Failed()) {
    Discard();  // only the descriptors are left
    return true;
  }
  Discard();
  if (error) *error = error_;
  return false;
}

// The temporary file renamed over the final name in the folder it was made
// in, unless that folder is no longer at its path (moved or replaced during
// the run). A file whose owner could not be kept is written over instead.
void OutputFile::PutInPlace(bool sync) {
  struct stat now {
  }, made{};
  if (fstat(folder_, &made) != 0 || stat(FolderOf(target_).c_str(), &now) != 0 || !SameInode(now, made))
    return Fail("its folder " + PrintableName(FolderOf(target_)) + " was moved or replaced during the run");
  if (keep_inode_) return CopyOver(sync);
  if (renameat(folder_, temporary_name_.c_str(), folder_, NameOf(target_).c_str()) != 0) return SetError(errno);
  placeholder_ = false;
  temporary_name_.clear();
  temporary_.clear();
  // The new name itself is kept on the disk with its folder.
  if (sync) fsync(folder_);
}

void OutputFile::CopyOver(bool sync) {
  int from = openat(folder_, temporary_name_.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return SetError(errno);
  bool copied = ftruncate(original_, 0) == 0;
  char buffer[1 << 16];
  for (ssize_t n; copied && (n = read(from, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    copied = n > 0;
    for (ssize_t done = 0; copied && done < n;) {
      ssize_t w = write(original_, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      copied = w > 0;
      if (copied) done += w;
    }
  }
  if (copied && sync && fsync(original_) != 0) copied = false;
  if (!copied) SetError(errno ? errno : EIO);
  close(from);
}

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_name_.empty() && folder_ >= 0) unlinkat(folder_, temporary_name_.c_str(), 0);
  struct stat now {};
  if (placeholder_ && folder_ >= 0 && fstatat(folder_, NameOf(target_).c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameInode(now, original_stat_) && now.st_size == 0)
    unlinkat(folder_, NameOf(target_).c_str(), 0);
  placeholder_ = false;
  temporary_name_.clear();
  temporary_.clear();
  for (int* fd : {&folder_, &original_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool IsStandardOutput(const std::string& path) {
  return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

FileLocation LocateFile(const std::string& path, bool output) {
  FileLocation where;
  struct stat st {};
  bool standard = output ? IsStandardOutput(path) : IsStandardInput(path);
  if (standard ? fstat(output ? STDOUT_FILENO : STDIN_FILENO, &st) == 0 : stat(path.c_str(), &st) == 0) {
    where.exists = true;
    where.device_file = S_ISCHR(st.st_mode);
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
  if (a.exists != b.exists || a.device_file || b.device_file) return false;
  return a.exists ? a.device == b.device && a.inode == b.inode : a.place == b.place;
}

std::string FindSameFile(const std::vector<RunPath>& paths) {
  std::vector<FileLocation> where;
  where.reserve(paths.size());
  for (const RunPath& p : paths) where.push_back(LocateFile(p.path, p.output));
  for (size_t i = 0; i < paths.size(); ++i)
    for (size_t j = i + 1; j < paths.size(); ++j)
      if ((paths[i].output || paths[j].output) && SameFile(where[i], where[j]))
        return paths[i].role + " " + PrintableName(paths[i].path) + " and " + paths[j].role + " " +
               PrintableName(paths[j].path) + " are the same file";
  return "";
}

}  // namespace host
