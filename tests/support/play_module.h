// Plays arbitrary bytes as a MOD module on a fresh emulated PC, the way the
// show and `modplay` do: the loader reads the file through the machine's
// DOS files into DOS memory and card memory, the player runs from the timer
// interrupt and the GF1 renders every frame of the virtual time played.
// Shared by the fuzzer and the regression test of its findings, so both run
// the same path.
//
// Besides what the sanitizers catch, the run checks what the player and the
// card promise: every row read lies inside the pattern block, channel values
// stay in their ranges, the card's output is finite and within the level
// of all its voices at full volume, and every DOS memory block is given
// back at the end. A broken promise is listed in PlayReport::faults.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "modplay/player.h"
#include "platform/machine.h"
#include "tests/support/fnv1a.h"

namespace orbfuzz {

struct PlayOptions {
  // Virtual time played between the fade up and the fade out.
  double seconds = 2.0;
};

struct PlayReport {
  bool loaded = false;
  int64_t interrupts = 0;
  uint64_t frames = 0;  // card output frames rendered
  float peak = 0;       // largest output magnitude
  uint64_t hash = 0;    // of every output sample's bytes (FNV-1a): equal runs give equal hashes
  std::vector<std::string> faults;
};

namespace detail {

// The module's bytes as a file the machine opens by an absolute name, held
// in memory only.
class MemoryFile {
 public:
  explicit MemoryFile(std::span<const uint8_t> bytes) : fd_(memfd_create("module", MFD_CLOEXEC)) {
    for (size_t done = 0; fd_ >= 0 && done < bytes.size();) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool Ok() const { return fd_ >= 0; }
  std::string Name() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

// Takes the card's output and checks every sample of it: finite, within
// the level of all voices at full volume, and silence once the player has
// stopped and reset the card.
class CheckingSink : public platform::AudioSink {
 public:
  explicit CheckingSink(PlayReport& report) : report_(report) {}
  void Frames(const float* stereo, size_t frames, uint32_t) override {
    // One voice at full volume and full gain spans +-1.0.
    constexpr float kLimit = static_cast<float>(platform::kGf1Voices) * 1.01f;
    for (size_t i = 0; i < 2 * frames; ++i) {
      float s = stereo[i];
      hash_.Mix(&s, sizeof s);
      if (!std::isfinite(s) || std::fabs(s) > kLimit) {
        if (!bad_) report_.faults.push_back("card output out of range: " + std::to_string(s));
        bad_ = true;
      } else if (stopped_ && s != 0.0f) {
        if (!sounding_) report_.faults.push_back("the card sounds after the player's stop and reset");
        sounding_ = true;
      } else {
        report_.peak = std::max(report_.peak, std::fabs(s));
      }
    }
    report_.frames += frames;
    report_.hash = hash_.value;
  }
  void Stopped() { stopped_ = true; }

 private:
  PlayReport& report_;
  bool bad_ = false;
  bool stopped_ = false;
  bool sounding_ = false;
  orbtest::Fnv1a hash_;
};

inline void Fault(PlayReport& r, const std::string& what) {
  // One report of each kind is enough to show the fault.
  if (std::find(r.faults.begin(), r.faults.end(), what) == r.faults.end()) r.faults.push_back(what);
}

// The row about to be read is one of the 64 rows of the pattern at the
// song position, and lies in the pattern block.
inline void CheckRow(const modplay::Player& p, uint16_t position, uint16_t row, PlayReport& r) {
  const modplay::Module& m = p.module;
  uint32_t row_bytes = uint32_t{modplay::kCellBytes} * std::min<uint16_t>(m.ChannelCount, modplay::kMaxChannels);
  uint32_t pattern = m.OrderTable[position & (modplay::kOrderTableSize - 1)];
  if (row >= modplay::kRowsPerPattern) Fault(r, "a row beyond the pattern's 64 is played");
  if (p.playback.RowPointer != (pattern * modplay::kRowsPerPattern + row) * row_bytes)
    Fault(r, "the row read is not the row of the pattern at the song position");
  if (!m.PatternData) Fault(r, "a row is read with no pattern block");
  if (uint64_t{p.playback.RowPointer} + row_bytes > m.PatternDataSize) Fault(r, "a row is read past the pattern block");
}

inline void CheckChannels(const modplay::Player& p, PlayReport& r) {
  for (const modplay::ChannelState& ch : p.playback.Channels) {
    if (ch.Volume > 63) Fault(r, "channel volume above 63");
    if (ch.Period > modplay::kHighestPeriod) Fault(r, "channel period above the frequency table");
    if (ch.FinetuneRow > 15) Fault(r, "finetune row beyond the period table");
    if (ch.Offset != 0 && ch.Offset >= ch.End) Fault(r, "sample offset beyond the sample's end");
  }
  if (p.MasterVolume > modplay::kFullMasterVolume) Fault(r, "master volume above 64");
}

}  // namespace detail

inline PlayReport PlayModule(std::span<const uint8_t> bytes, const PlayOptions& options = {}) {
  PlayReport report;
  detail::MemoryFile file(bytes);
  if (!file.Ok()) {
    report.faults.push_back("no memory file for the module");
    return report;
  }
  platform::Machine pc({.clock = platform::ClockMode::Virtual});
  detail::CheckingSink sink(report);
  pc.gf1()->SetSink(&sink);
  {
    modplay::Player p(pc);
    p.RowHook = [&](uint16_t position, uint16_t row) { detail::CheckRow(p, position, row, report); };
    // The show's sequence: reset, load, start, fade up; play; fade out, stop.
    modplay::ModUnitInit(p);
    modplay::ModReset(p);
    modplay::ModLoad(p, file.Name());
    report.loaded = p.ModLoaded;
    modplay::ModStart(p);
    modplay::ModFadeTo(p, modplay::kFullMasterVolume);
    platform::Time limit = pc.Now() + static_cast<platform::Time>(options.seconds * platform::kPicosPerSecond);
    while (pc.Now() < limit) {
      pc.WaitUntil(std::min(pc.pit().NextFire(), limit));
      detail::CheckChannels(p, report);
    }
    modplay::ModFadeTo(p, 0);
    modplay::ModStop(p);
    modplay::ModReset(p);
    sink.Stopped();
    p.RowHook = nullptr;
  }
  pc.WaitUntil(pc.Now() + platform::kPicosPerSecond / 100);  // the card renders on after the stop
  if (pc.dos_memory().Pool().InUse() != 0) report.faults.push_back("DOS memory not given back after the stop");
  if (pc.pit().Divisor() != 65536) report.faults.push_back("the timer is not back at its standard rate");
  report.interrupts = pc.InterruptCount();
  pc.gf1()->SetSink(nullptr);
  return report;
}

}  // namespace orbfuzz
