// The pictures of the show written as PNG files (as WritePng writes them),
// encoded on a pool of threads while the show goes on. Each
// file is written as an OutputFile (under a temporary name, renamed into
// place when whole) and the files take their names in the order they were
// added, so that the frames under their names are always the first ones,
// each one whole. The queue is bounded: Add waits while it is full, and a
// slow disk holds the show back instead of filling the memory.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "viewer/picture.h"

namespace host {

// The cores this process may use: those of its CPU affinity mask, at most
// its cgroup's CPU quota.
unsigned UsableCores();

class FrameWriter {
 public:
  // `threads` 0: one a core this process may use (its CPU affinity and
  // its cgroup's quota). `queue` 0: four frames a thread (a frame
  // waiting holds its RGB: 192 KB for the show's 320 x 200).
  explicit FrameWriter(unsigned threads = 0, size_t queue = 0);
  // Stops as Abort does.
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // Queues the picture (its RGB, copied) to be written to `path`, waiting
  // while the queue is full. False once a frame could not be
  // written: Error() then names the first such frame's file and the reason;
  // the frames before it have their names, and none from it on.
  bool Add(const std::string& path, const viewer::Picture& picture);
  // The same for any picture: width x height RGB pixels, copied.
  bool Add(const std::string& path, const uint8_t* rgb, int width, int height);
  // Waits until every frame added has its name, and stops the threads;
  // false with the first failure in *error. The files are not flushed to
  // the disk.
  bool Finish(std::string* error);
  // Stops the threads once the frames being encoded are done, and removes
  // the files of every frame that has not taken its name yet.
  void Abort();

  std::string Error() const;

 private:
  struct Slot;
  void Work();
  // The next frame added, encoded and named in turn, on this thread.
  void WorkOne(std::unique_lock<std::mutex>& lock, std::vector<uint8_t>* png = nullptr);
  void Encode(Slot& slot, std::vector<uint8_t>* png);
  void CommitInOrder(std::unique_lock<std::mutex>& lock);
  void Stop(bool abort);

  mutable std::mutex mutex_;
  std::condition_variable work_;              // a frame to encode, or the end
  std::condition_variable room_;              // a slot free, a failure, or every frame named
  std::vector<std::unique_ptr<Slot>> slots_;  // a ring: frame n in slots_[n % size]
  uint64_t added_ = 0;                        // frames added
  uint64_t taken_ = 0;                        // frames handed to a thread
  uint64_t named_ = 0;                        // frames renamed into place (or dropped after a failure)
  bool committing_ = false;                   // a thread is renaming the next frames
  bool failing_ = false;                      // a frame failed, which error_ tells once it is its turn
  bool stopping_ = false;
  bool aborted_ = false;
  std::string error_;  // the first failure
  std::vector<std::thread> threads_;
};

}  // namespace host
