/*
 * Serves reads through numeric handles, from host files or bytes in memory. Open first looks for
 * an entry that Provide stored under the exact name, and only without one tries the folder. The
 * other calls find the handle in open_, where a null file pointer means the bytes are in memory. A
 * stored host file belongs to either provided_ or open_, which decides who closes it.
 */
#include "platform/dos.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

DosFiles::~DosFiles() {
  for (auto& [h, f] : open_)
    if (f.file) std::fclose(f.file);
  for (auto& [name, p] : provided_)
    if (p.file) std::fclose(p.file);
}

void DosFiles::Provide(const std::string& name, std::FILE* file) {
  Provided& p = provided_[name];
  // An entry replaced before an Open took it still owns its file.
  if (p.file) std::fclose(p.file);
  p = Provided{.file = file};
}

void DosFiles::Provide(const std::string& name, std::vector<uint8_t> bytes) {
  Provided& p = provided_[name];
  if (p.file) std::fclose(p.file);
  p = Provided{.bytes = std::move(bytes), .in_memory = true};
}

void DosFiles::Provide(const std::string& name, Refusal refusal) {
  Provided& p = provided_[name];
  if (p.file) std::fclose(p.file);
  p = Provided{.refusal = std::move(refusal.reason)};
}

int DosFiles::Open(const std::string& name) {
  OpenFile opened;
  if (auto it = provided_.find(name); it != provided_.end()) {
    Provided p = std::move(it->second);
    // An entry serves one Open only. Erasing it also leaves the file pointer to open_ alone, so
    // the destructor cannot close it twice.
    provided_.erase(it);
    if (!p.file && !p.in_memory) {
      last_error_ = p.refusal;
      return -1;
    }
    opened = OpenFile{.file = p.file, .bytes = std::move(p.bytes)};
  } else {
    std::string path =
        (!name.empty() && name[0] == '/') || folder_.empty() || folder_ == "." ? name : folder_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      last_error_ = std::strerror(errno);
      return -1;
    }
    // DOS opens files only; the host's fopen takes a folder too, and reads
    // from it then fail.
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::fclose(f);
      last_error_ = std::strerror(EISDIR);
      return -1;
    }
    opened.file = f;
  }
  // Numbers count up and are not reused after Close, so a stale handle does not reach a newer
  // file.
  int h = next_handle_++;
  open_[h] = std::move(opened);
  last_error_.clear();
  return h;
}

int32_t DosFiles::Read(int handle, void* buffer, uint32_t count) {
  auto it = open_.find(handle);
  if (it == open_.end()) {
    last_error_ = "invalid handle";
    return -1;
  }
  OpenFile& f = it->second;
  if (!f.file) {
    // With 10 bytes held, position 8 and count 5, n is 2; at the end it is 0.
    size_t n = std::min<size_t>(count, f.bytes.size() - std::min(f.position, f.bytes.size()));
    if (n > 0) std::memcpy(buffer, f.bytes.data() + f.position, n);
    f.position += n;
    return static_cast<int32_t>(n);
  }
  size_t n = std::fread(buffer, 1, count, f.file);
  // A short count without the error flag is just the end of the file.
  if (n < count && std::ferror(f.file)) {
    last_error_ = std::strerror(errno);
    return -1;
  }
  return static_cast<int32_t>(n);
}

bool DosFiles::SeekStart(int handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return false;
  it->second.position = 0;
  return !it->second.file || std::fseek(it->second.file, 0, SEEK_SET) == 0;
}

void DosFiles::Close(int handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return;
  if (it->second.file) std::fclose(it->second.file);
  open_.erase(it);
}

}  // namespace platform
