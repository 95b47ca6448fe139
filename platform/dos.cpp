#include "platform/dos.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {

DosFiles::~DosFiles() {
  for (auto& [h, f] : open_) std::fclose(f);
}

int DosFiles::Open(const std::string& name) {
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
  int h = next_handle_++;
  open_[h] = f;
  last_error_.clear();
  return h;
}

int32_t DosFiles::Read(int handle, void* buffer, uint32_t count) {
  auto it = open_.find(handle);
  if (it == open_.end()) {
    last_error_ = "invalid handle";
    return -1;
  }
  size_t n = std::fread(buffer, 1, count, it->second);
  if (n < count && std::ferror(it->second)) {
    last_error_ = std::strerror(errno);
    return -1;
  }
  return static_cast<int32_t>(n);
}

bool DosFiles::SeekStart(int handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return false;
  return std::fseek(it->second, 0, SEEK_SET) == 0;
}

void DosFiles::Close(int handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return;
  std::fclose(it->second);
  open_.erase(it);
}

}  // namespace platform
