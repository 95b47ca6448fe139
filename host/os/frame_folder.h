// A folder of frames (frame-000000.png, ...) that a run replaces only once
// it has succeeded: the new frames are written into a hidden folder inside
// it, and moved out over the earlier run's frames at the end, the earlier
// frames that the new ones do not replace then removed. A run that fails,
// or is ended by a signal, leaves the folder as it found it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace host {

// The hidden folder a run writes its frames into (".frames-XXXXXX"), which
// a run that was killed may leave behind.
bool IsFrameStaging(const std::string& name);

class FrameFolder {
 public:
  FrameFolder() = default;
  ~FrameFolder();
  FrameFolder(const FrameFolder&) = delete;
  FrameFolder& operator=(const FrameFolder&) = delete;

  // Makes the hidden folder in `dir`; `earlier` are the paths of the
  // earlier run's frames (and leftovers) in it. False with the reason.
  bool Open(const std::string& dir, std::vector<std::string> earlier, std::string* error);
  // Where frame `index` is written.
  std::string PathOf(long long index) const;
  // A message about a frame's file with the frame's final path in it.
  std::string Told(const std::string& message) const;
  // Moves the frames written into the folder and removes the earlier
  // frames they do not replace (the earlier run's frames in *replaced).
  // False with the reason at the first that cannot be moved or removed.
  bool Commit(size_t* replaced, std::string* error);
  // Removes the new frames and the hidden folder.
  void Discard();

 private:
  std::string dir_, staging_;
  std::vector<std::string> earlier_;
};

}  // namespace host
