#include "host/video/frame_writer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "host/os/output_file.h"
#include "host/video/frame_image.h"

namespace host {

namespace {

// The signals held back in the threads the writer starts, which inherit
// the mask of the thread that starts them: a signal that ends the run
// reaches the show's thread, which looks at the flag it sets, and the
// writes are never cut by it.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_{};
};

}  // namespace

// A frame on its way: its picture and name, then its file, written and
// waiting for the frames before it to take their names.
struct FrameWriter::Slot {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  std::string path;
  OutputFile file;
  bool done = false;  // encoded (or dropped after a failure), to be named in turn
};

unsigned UsableCores() {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
#if defined(__linux__)
  // The cores this process may run on, and a cgroup's share of them.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    cores = std::min(cores, static_cast<unsigned>(CPU_COUNT(&set)));
  if (std::FILE* f = std::fopen("/sys/fs/cgroup/cpu.max", "r")) {
    char quota[32] = {};
    unsigned long long period = 0;
    if (std::fscanf(f, "%31s %llu", quota, &period) == 2 && std::strcmp(quota, "max") != 0 && period > 0) {
      unsigned long long q = std::strtoull(quota, nullptr, 10);
      if (q > 0) cores = std::min(cores, static_cast<unsigned>(std::max(1ull, (q + period - 1) / period)));
    }
    std::fclose(f);
  }
#endif
  return cores;
}

FrameWriter::FrameWriter(unsigned threads, size_t queue) {
  if (threads == 0) threads = UsableCores();
  if (queue == 0) queue = 4 * static_cast<size_t>(threads);
  for (size_t i = 0; i < queue; ++i) slots_.push_back(std::make_unique<Slot>());
  SignalsHeld held;
  // As many threads as can be made (a limit of processes or of memory may
  // allow fewer, or none): without any, Add encodes each frame itself.
  try {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
  }
}

FrameWriter::~FrameWriter() { Stop(true); }

bool FrameWriter::Add(const std::string& path, const viewer::Picture& picture) {
  return Add(path, picture.Rgb(), kFrameWidth, kFrameHeight);
}

bool FrameWriter::Add(const std::string& path, const uint8_t* rgb, int width, int height) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return stopping_ || !error_.empty() || (!failing_ && added_ - named_ < slots_.size()); });
  if (stopping_ || !error_.empty()) return false;
  // The slot's frame before has taken its name: no thread looks at it
  // until this one is added.
  Slot& slot = *slots_[added_ % slots_.size()];
  lock.unlock();
  slot.rgb.assign(rgb, rgb + static_cast<size_t>(width) * height * 3);
  slot.width = width;
  slot.height = height;
  slot.path = path;
  lock.lock();
  ++added_;
  if (threads_.empty()) {
    WorkOne(lock);
    return error_.empty();
  }
  work_.notify_one();
  return true;
}

bool FrameWriter::Finish(std::string* error) {
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return stopping_ || named_ == added_; });
  }
  Stop(false);
  std::string failure = Error();
  if (failure.empty()) return true;
  if (error) *error = failure;
  return false;
}

void FrameWriter::Abort() { Stop(true); }

std::string FrameWriter::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void FrameWriter::Stop(bool abort) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (abort) aborted_ = true;
  }
  work_.notify_all();
  room_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  for (auto& slot : slots_) slot->file.Discard();  // those that have not taken their names
}

void FrameWriter::Work() {
  // The bytes of the thread's file.
  std::vector<uint8_t> png;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || taken_ < added_; });
    if (aborted_ || taken_ == added_) return;
    WorkOne(lock, &png);
  }
}

void FrameWriter::WorkOne(std::unique_lock<std::mutex>& lock, std::vector<uint8_t>* png) {
  std::vector<uint8_t> own;
  Slot& slot = *slots_[taken_++ % slots_.size()];
  // After a failure, the frames not yet begun are dropped: those before
  // the one that failed are written, so that the error is the first
  // frame's that cannot be, as without the threads.
  const bool write = !failing_;
  lock.unlock();
  if (write) Encode(slot, png ? png : &own);
  lock.lock();
  slot.done = true;
  if (slot.file.Failed()) failing_ = true;
  CommitInOrder(lock);
}

void FrameWriter::Encode(Slot& slot, std::vector<uint8_t>* png) {
  try {
    if (!slot.file.Open(slot.path, nullptr)) return;
    if (!EncodePng(slot.rgb.data(), slot.width, slot.height, png)) slot.file.Fail("could not encode the PNG");
    slot.file.Write(png->data(), png->size());
  } catch (const std::bad_alloc&) {
    slot.file.Fail("out of memory");  // told by the show's thread, as there
  }
}

// The frames that are done, from the next to be named on, renamed into
// place one after the other by one thread at a time. The first that fails
// (to be encoded, written or renamed) gives the error; it and the frames
// after it are removed.
void FrameWriter::CommitInOrder(std::unique_lock<std::mutex>& lock) {
  if (committing_) return;  // that thread takes this frame too when it comes to it
  committing_ = true;
  while (!aborted_ && slots_[named_ % slots_.size()]->done) {
    Slot& slot = *slots_[named_ % slots_.size()];
    const bool keep = error_.empty();
    lock.unlock();
    std::string error;
    if (keep) {
      slot.file.Commit(&error, false);  // flushed with the others at the end
    } else {
      slot.file.Discard();
    }
    lock.lock();
    slot.done = false;
    ++named_;
    if (!error.empty() && error_.empty()) {
      error_ = error;
      room_.notify_all();
    }
    // Add is woken when a quarter of the queue is free, not for each frame.
    if (added_ - named_ <= slots_.size() - slots_.size() / 4) room_.notify_all();
  }
  committing_ = false;
}

}  // namespace host
