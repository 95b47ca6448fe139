/*
 * Replaces the frames of a folder in two stages. Open makes a staging folder inside the
 * destination, the caller writes its frames to the paths PathOf gives, and Commit renames them
 * into place before it deletes what is left of the earlier run. Discard, which the destructor also
 * runs, deletes the staged frames instead. An empty staging_ means that nothing is open, and
 * Commit and Discard then touch no file.
 */
#include "host/os/frame_folder.h"

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "host/os/output_checks.h"
#include "host/os/standard_streams.h"

namespace host {

namespace {

constexpr const char* kStagingPrefix = ".frames-";
constexpr size_t kStagingTail = 6;  // mkdtemp's XXXXXX

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The frames in a hidden folder, and the folder; false with errno.
bool RemoveStaging(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(folder.c_str()), closedir);
  if (d) {
    while (const dirent* e = readdir(d.get())) {
      std::string name = e->d_name;
      // Only names IsFrameFile accepts are unlinked; any other file stays and makes the rmdir
      // below fail.
      if (name != "." && name != ".." && IsFrameFile(name)) unlink((folder + "/" + name).c_str());
    }
  }
  return rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

bool IsFrameStaging(const std::string& name) {
  const size_t prefix = std::strlen(kStagingPrefix);
  return name.size() == prefix + kStagingTail && name.compare(0, prefix, kStagingPrefix) == 0;
}

FrameFolder::~FrameFolder() { Discard(); }

bool FrameFolder::Open(const std::string& dir, std::vector<std::string> earlier, std::string* error) {
  Discard();
  dir_ = dir;
  earlier_ = std::move(earlier);
  std::string pattern = dir + "/" + kStagingPrefix + "XXXXXX";
  // mkdtemp writes the random letters into `pattern` itself, so staging_ takes it only after
  // success and stays empty on failure.
  if (!mkdtemp(pattern.data())) {
    *error = "cannot write " + PrintableName(dir) + ": " + std::strerror(errno);
    return false;
  }
  staging_ = pattern;
  return true;
}

std::string FrameFolder::Told(const std::string& message) const {
  std::string told = message;
  const std::string hidden = PrintableName(staging_) + "/";
  for (size_t at; !staging_.empty() && (at = told.find(hidden)) != std::string::npos;)
    told.replace(at, hidden.size(), PrintableName(dir_) + "/");
  return told;
}

std::string FrameFolder::PathOf(long long index) const { return staging_ + "/" + FrameName(index); }

bool FrameFolder::Commit(size_t* replaced, std::string* error) {
  *replaced = 0;
  if (staging_.empty()) return true;
  std::set<std::string> written;
  {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(staging_.c_str()), closedir);
    if (!d) {
      *error = "cannot read " + PrintableName(staging_) + ": " + std::strerror(errno);
      return false;
    }
    while (const dirent* e = readdir(d.get())) {
      std::string name = e->d_name;
      if (name[0] != '.') written.insert(name);  // a frame, not a temporary file
    }
  }
  // Moving before removing means that a failure here has deleted no earlier frame; staging_ stays
  // set, so Discard can still clear the frames not yet moved.
  for (const std::string& name : written) {
    std::string from = staging_ + "/" + name, to = dir_ + "/" + name;
    if (rename(from.c_str(), to.c_str()) != 0) {
      *error = "cannot write " + PrintableName(to) + ": " + std::strerror(errno);
      return false;
    }
  }
  for (const std::string& path : earlier_) {
    std::string name = NameOf(path);
    // Hidden leftovers are removed but not counted. With earlier frames 0 to 4 and new ones 0 to
    // 2, *replaced becomes 5 and only frames 3 and 4 are unlinked.
    if (name[0] != '.') ++*replaced;
    if (written.count(name)) continue;  // replaced by the new frame
    bool gone = IsFrameStaging(name) ? RemoveStaging(path) : (unlink(path.c_str()) == 0 || errno == ENOENT);
    if (!gone) {
      *error = "cannot remove " + PrintableName(path) + ": " + std::strerror(errno);
      return false;
    }
  }
  earlier_.clear();
  RemoveStaging(staging_);
  staging_.clear();
  return true;
}

void FrameFolder::Discard() {
  if (!staging_.empty()) RemoveStaging(staging_);
  staging_.clear();
}

}  // namespace host
