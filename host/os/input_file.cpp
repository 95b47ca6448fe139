/*
 * Turns a path into an InputFile that holds either an open stdio stream or, for a pipe at standard
 * input, all its bytes in memory. OpenInput opens the descriptor first and then examines it with
 * fstat, so the checks apply to the very file that is read later. Refusals come back as an
 * InputFile with `problem` set. Size and BytesAt hide which of the two forms is in use.
 */
#include "host/os/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/os/signals.h"
#include "host/os/standard_streams.h"

namespace host {

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
  if (S_ISSOCK(mode)) return "a socket, not a file";
  return "not a file";
}

InputFile Failed(InputFile::Problem problem, int system_error, std::string error) {
  InputFile in;
  in.problem = problem;
  in.system_error = system_error;
  in.error = std::move(error);
  return in;
}

// A pipe's whole content, read once.
InputFile ReadPipe(int fd) {
  InputFile in;
  in.from_memory = true;
  for (;;) {
    // Checked before each read, so exactly 64 MiB still passes, and the buffer outgrows the limit
    // by at most one 65536-byte chunk before the refusal.
    if (in.bytes.size() > kMaxPipedInput)
      return Failed(InputFile::Problem::kTooLarge, 0, "more than 64 MiB, too large");
    size_t have = in.bytes.size();
    in.bytes.resize(have + 65536);
    ssize_t n = read(fd, in.bytes.data() + have, 65536);
    if (n < 0 && errno == EINTR) {
      in.bytes.resize(have);
      // A signal that ends the program does not wait for the writer.
      if (InterruptRequested()) return Failed(InputFile::Problem::kInterrupted, EINTR, InterruptDescription());
      continue;
    }
    if (n < 0) return Failed(InputFile::Problem::kCannotRead, errno, std::strerror(errno));
    // Cuts the buffer back to what arrived, since a pipe often gives less than a full chunk; 0
    // bytes means the writers have closed it.
    in.bytes.resize(have + static_cast<size_t>(n));
    if (n == 0) break;
  }
  in.empty = in.bytes.empty();
  return in;
}

}  // namespace

bool IsStandardInput(const std::string& path) { return path == "-" || path == "/dev/stdin"; }

uint64_t InputFile::Size() const {
  if (from_memory) return bytes.size();
  struct stat st {};
  if (!file || fstat(fileno(file.get()), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

std::string InputFile::BytesAt(long offset, size_t count) const {
  std::string out(count, '\0');
  if (from_memory) {
    // All or nothing: 4 bytes at offset 10 need at least 14 bytes in memory.
    if (offset < 0 || bytes.size() < static_cast<size_t>(offset) + count) return "";
    out.assign(reinterpret_cast<const char*>(bytes.data()) + offset, count);
    return out;
  }
  if (!file || pread(fileno(file.get()), out.data(), count, offset) != static_cast<ssize_t>(count)) return "";
  return out;
}

InputFile OpenInput(const std::string& path) {
  bool standard_input = IsStandardInput(path);
  if (standard_input && StandardStreamWasClosed(STDIN_FILENO))
    return Failed(InputFile::Problem::kCannotOpen, EBADF, "standard input is closed");
  // Standard input is duplicated to a descriptor of 3 or above, so closing the InputFile's stream
  // leaves descriptor 0 open.
  int fd =
      standard_input ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3) : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failed(InputFile::Problem::kCannotOpen, errno, std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // Saved first, because close may change errno.
    int e = errno;
    close(fd);
    return Failed(InputFile::Problem::kCannotRead, e, std::strerror(e));
  }
  // A pipe at standard input is the user's way to give a module; a FIFO by
  // name may never get a writer, and is refused rather than waited for.
  if (standard_input && S_ISFIFO(st.st_mode)) {
    InputFile in = ReadPipe(fd);
    close(fd);
    return in;
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return Failed(InputFile::Problem::kCannotOpen, EISDIR, std::strerror(EISDIR));
  }
  if (!S_ISREG(st.st_mode)) {
    // Asked before the close, as isatty needs the open descriptor.
    const char* kind = isatty(fd) ? "a terminal, not a file" : KindOf(st.st_mode);
    close(fd);
    return Failed(InputFile::Problem::kNotAFile, 0, kind);
  }
  InputFile in;
  if (st.st_size == 0) {
    // Empty, or a file of the system (/proc, /sys) whose content has no
    // size and may change or block: told by reading while still non-blocking.
    char c = 0;
    // 0 means truly empty, and the descriptor is kept for the stream below. 1 means content
    // despite the size of 0, and EAGAIN content that would block; both are refused as files of the
    // system.
    ssize_t n = pread(fd, &c, 1, 0);
    int e = errno;
    if (n != 0) close(fd);
    if (n < 0 && e != EAGAIN) return Failed(InputFile::Problem::kCannotRead, e, std::strerror(e));
    if (n != 0) return Failed(InputFile::Problem::kNotAFile, 0, "a file of the system without a size, not a file");
    in.empty = true;
  }
  // Non-blocking mode served only the open and the probe above; reads through the stream should
  // wait for data.
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // From here the stream owns the descriptor and closes it; only when fdopen fails is it closed by
  // hand.
  in.file.reset(fdopen(fd, "rb"));
  if (!in.file) {
    int e = errno;
    close(fd);
    return Failed(InputFile::Problem::kCannotRead, e, std::strerror(e));
  }
  return in;
}

}  // namespace host
