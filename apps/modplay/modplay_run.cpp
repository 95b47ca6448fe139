#include "apps/modplay/modplay_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "apps/modplay/module_check.h"
#include "host/audio_converter.h"
#include "host/audio_device.h"
#include "host/audio_wav.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "host/standard_streams.h"
#include "host/terminal.h"
#include "modplay/player.h"
#include "modplay/song_clock.h"
#include "platform/machine.h"

namespace apps {

namespace {

// A timer interrupt of the player's 1193 divisor.
constexpr platform::Time kInterruptTime = platform::TickTime(0, modplay::kPlayerTimerDivisor, platform::kPitHz);

// The machine finds the file in its folder, the file's own, by its name
// there; messages name the file as it was given.
struct FilePlace {
  std::string file;
  std::string folder;
  std::string name;
};
FilePlace PlaceOf(const std::string& file) {
  std::filesystem::path path(file);
  std::string folder = path.parent_path().string();
  return {file, folder.empty() ? "." : folder, path.filename().string()};
}

// What the host read of the module before the machine loads it.
struct Opened {
  std::string signature;  // the 4 bytes that tell a 31-sample module
};

// The file's size in bytes; 0 when it cannot be told.
uint64_t SizeOf(const host::InputFile& in) {
  if (in.from_memory) return in.bytes.size();
  struct stat st {};
  if (!in.file || fstat(fileno(in.file.get()), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// Opens the file once, checks that it is one, and hands it to the machine,
// whose loader then reads it under its name there; false with the message
// when there is nothing to play. An empty file is refused: the loader would
// take it for a module of silence (what a file lacks reads as zeros). So is
// one that does not look like a module, unless `force_15`.
bool ProvideModule(platform::Machine& pc, const FilePlace& place, bool force_15, Opened* opened, std::string* error) {
  std::string file = host::PrintableName(place.file);
  if (place.name.size() >= modplay::kMaxModuleNameLength) {
    *error = file + ": the file name is too long (the player takes up to 254 characters)";
    return false;
  }
  host::InputFile in = host::OpenInput(place.file);
  switch (in.problem) {
    case host::InputFile::Problem::kNone:
      break;
    case host::InputFile::Problem::kCannotOpen:
      *error = "cannot open " + file + ": " + in.error;
      return false;
    case host::InputFile::Problem::kCannotRead:
      *error = "cannot read " + file + ": " + in.error;
      return false;
    case host::InputFile::Problem::kNotAFile:
    case host::InputFile::Problem::kTooLarge:
      *error = file + ": " + in.error;
      return false;
  }
  if (in.empty) {
    *error = file + ": the file is empty";
    return false;
  }
  uint64_t size = SizeOf(in);
  std::string head = in.BytesAt(0, static_cast<size_t>(std::min<uint64_t>(size, kModuleCheckBytes)));
  // A file that cannot be read is told so by the loader's read.
  if (!force_15 && !head.empty()) {
    std::string why = NotAModuleReason({reinterpret_cast<const uint8_t*>(head.data()), head.size()}, size);
    if (!why.empty()) {
      *error = file + ": not a MOD module (" + why + ")";
      return false;
    }
  }
  opened->signature = in.BytesAt(1080, 4);
  if (in.from_memory)
    pc.files().Provide(place.name, std::move(in.bytes));
  else
    pc.files().Provide(place.name, in.file.release());
  return true;
}

// Loads the file into the player; false with the message when it cannot
// be played.
bool Load(platform::Machine& pc, modplay::Player& p, const FilePlace& place, bool force_15, Opened* opened,
          std::string* error) {
  if (!ProvideModule(pc, place, force_15, opened, error)) return false;
  std::string file = host::PrintableName(place.file);
  modplay::ModUnitInit(p);
  modplay::ModReset(p);
  modplay::ModLoad(p, place.name);
  if (p.module.LoadError == modplay::kLoadFileNotOpened) {
    *error = "cannot open " + file + ": " + pc.files().LastError();
    return false;
  }
  if (p.module.LoadError == modplay::kLoadNoMemory) {
    *error = file + ": not enough memory for the patterns";
    return false;
  }
  // The loader reads what the file holds; a failed read leaves its reason.
  if (!pc.files().LastError().empty()) {
    *error = "cannot read " + file + ": " + pc.files().LastError();
    modplay::ModStop(p);
    return false;
  }
  return p.ModLoaded;
}

std::string Clock(double seconds) {
  char text[32];
  int whole = static_cast<int>(seconds);
  std::snprintf(text, sizeof text, "%d:%02d.%d", whole / 60, whole % 60, static_cast<int>(seconds * 10) % 10);
  return text;
}

void ShowProgress(std::FILE* err, const modplay::Player& p, const modplay::SongClock& clock, double elapsed) {
  const modplay::SongRow& r = clock.Current();
  std::fprintf(err, "\rposition %3u/%u  pattern %3u  row %2u  %s\033[K", r.position, p.module.SongLength, r.pattern,
               r.row, Clock(elapsed).c_str());
  std::fflush(err);
}

}  // namespace

bool ReadModplayInfo(const std::string& file, ModplayInfo* info, std::string* error, bool force_15) {
  FilePlace place = PlaceOf(file);
  // No card: the player steps through the song and nothing is rendered.
  // The machine and the player are large: they live on the heap.
  auto pc = std::make_unique<platform::Machine>(
      platform::MachineConfig{.clock = platform::ClockMode::Virtual, .gus_present = false, .folder = place.folder});
  auto player = std::make_unique<modplay::Player>(*pc);
  modplay::Player& p = *player;
  Opened opened;
  if (!Load(*pc, p, place, force_15, &opened, error)) return false;
  const modplay::Module& m = p.module;
  info->thirty_one_samples = m.SampleCount == 31;
  info->signature = info->thirty_one_samples ? opened.signature : "";
  info->channels = m.ChannelCount;
  info->samples = 0;
  for (uint16_t i = 0; i < m.SampleCount; ++i) info->samples += m.SampleLength[i] != 0;
  info->song_length = m.SongLength;
  info->patterns = m.PatternCount;
  info->duration = modplay::StepToSongEnd(p);
  return true;
}

std::string FormatModplayInfo(const ModplayInfo& info) {
  char text[512];
  std::snprintf(text, sizeof text,
                "format: %s\n"
                "%s%s%s"
                "channels: %u\n"
                "samples: %u\n"
                "song length: %u\n"
                "patterns: %u\n"
                "duration: %.3f\n",
                info.thirty_one_samples ? "31-sample" : "15-sample", info.thirty_one_samples ? "signature: " : "",
                info.signature.c_str(), info.thirty_one_samples ? "\n" : "", info.channels, info.samples,
                info.song_length, info.patterns, info.duration);
  return text;
}

namespace {

int PrintInfo(const ModplayOptions& o, std::FILE* out, std::FILE* err) {
  ModplayInfo info;
  std::string error;
  if (!ReadModplayInfo(o.file, &info, &error, o.force_15)) {
    std::fprintf(err, "modplay: %s\n", error.c_str());
    return 1;
  }
  std::fputs(FormatModplayInfo(info).c_str(), out);
  return 0;
}

bool LoadToPlay(platform::Machine& pc, modplay::Player& p, const FilePlace& place, bool force_15, std::FILE* err) {
  std::string error;
  Opened opened;
  if (!Load(pc, p, place, force_15, &opened, &error)) {
    std::fprintf(err, "modplay: %s\n", error.c_str());
    return false;
  }
  if (p.module.SampleCount != 31)
    std::fprintf(err, "modplay: %s has no 31-sample signature; playing it as a 15-sample module\n",
                 host::PrintableName(place.file).c_str());
  return true;
}

// Where the sound goes: to the WAV file, rendered in virtual time, or to
// the audio device in real time.
struct Sound {
  explicit Sound(bool wav_file) : to_wav(wav_file) {}
  bool to_wav;
  host::WavWriter wav;
  host::AudioDevice audio;

  bool Open(const ModplayOptions& o, std::FILE* err) {
    std::string error;
    if (to_wav ? wav.Open(o.wav, o.rate, &error) : audio.Open(o.rate, &error)) return true;
    if (host::InterruptRequested()) return false;  // while a pipe was opened: told as the signal
    std::fprintf(err, to_wav ? "modplay: %s\n" : "modplay: no audio device: %s\n", error.c_str());
    return false;
  }
  bool Failed() const { return to_wav && wav.Failed(); }
  void Write(const int16_t* stereo, size_t frames) {
    if (to_wav)
      wav.Write(stereo, frames);
    else
      audio.Push(stereo, frames);
  }
};

// Plays the song up to --seconds or to its end (or to a signal), showing
// where it is on a terminal.
void Play(platform::Machine& pc, modplay::Player& p, modplay::SongClock& clock, const ModplayOptions& o,
          const Sound& sound, std::FILE* err) {
  const bool to_wav = sound.to_wav;
  bool progress = isatty(fileno(err));
  platform::Time start = pc.Now();
  platform::Time limit = o.seconds ? start + static_cast<platform::Time>(*o.seconds * platform::kPicosPerSecond)
                                   : std::numeric_limits<platform::Time>::max();
  auto elapsed = [&] { return static_cast<double>(pc.Now() - start) / platform::kPicosPerSecond; };
  modplay::ModStart(p);
  auto shown = std::chrono::steady_clock::now();
  for (;;) {
    // Virtual time runs from interrupt to interrupt; real time in steps of
    // a few milliseconds, which the machine sleeps through.
    platform::Time next = to_wav ? pc.pit().NextFire() : pc.Now() + 10 * kInterruptTime;
    pc.WaitUntil(std::min(next, limit));
    if (host::InterruptRequested() || sound.Failed() || pc.Now() >= limit || (!o.seconds && clock.Ended())) break;
    if (progress && std::chrono::steady_clock::now() - shown > std::chrono::milliseconds(100)) {
      shown = std::chrono::steady_clock::now();
      ShowProgress(err, p, clock, elapsed());
    }
  }
  // At the song's end the last row is heard out: up to the voice phase in
  // which the repeated row would reach the card.
  if (!host::InterruptRequested() && !sound.Failed() && !o.seconds && clock.Ended())
    pc.WaitUntil(clock.EndTime() + 5 * kInterruptTime);
  if (progress) {
    ShowProgress(err, p, clock, elapsed());
    std::fputc('\n', err);
  }
}

// Lets the device play what it holds before it closes.
void Drain(host::AudioDevice& audio) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (audio.Ring() && audio.Ring()->Buffered() > 0 && std::chrono::steady_clock::now() < deadline &&
         !host::InterruptRequested())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The exit code. A WAV file of a run ended by a signal is not kept.
int Finish(Sound& sound, std::FILE* err) {
  if (sound.to_wav && host::InterruptRequested()) {
    sound.wav.Discard();
  } else if (sound.to_wav) {
    std::string error;
    if (!sound.wav.Close(&error)) {
      std::fprintf(err, "modplay: %s\n", error.c_str());
      return 1;
    }
  } else {
    Drain(sound.audio);
    sound.audio.Close();
  }
  if (!host::InterruptRequested()) return 0;
  std::fprintf(err, "modplay: %s\n", host::InterruptDescription());
  return host::InterruptExitCode();
}

// A WAV file of a known length that would not fit the format, or one that
// is the module itself: refused before anything plays (exit code 2).
bool RefuseWav(const ModplayOptions& o, std::FILE* err) {
  if (o.seconds && *o.seconds * o.rate > static_cast<double>(host::WavMaxFrames())) {
    std::fprintf(err, "modplay: %s: %g s at %u Hz is more sound than a WAV file holds (4 GiB)\n", o.wav.c_str(),
                 *o.seconds, o.rate);
    return true;
  }
  std::string clash = host::FindSameFile({{"the module", o.file, false}, {"--wav", o.wav}});
  if (clash.empty()) return false;
  std::fprintf(err, "modplay: %s\n", clash.c_str());
  return true;
}

}  // namespace

int RunModplay(const ModplayOptions& o, std::FILE* out, std::FILE* err) {
  if (o.info) return PrintInfo(o, out, err);
  bool to_wav = !o.wav.empty();
  if (to_wav && RefuseWav(o, err)) return 2;
  // A file size limit comes back from the write as EFBIG, which is told.
  std::signal(SIGXFSZ, SIG_IGN);
  host::InstallInterruptFlag();
  FilePlace place = PlaceOf(o.file);
  platform::MachineConfig config;
  config.clock = to_wav ? platform::ClockMode::Virtual : platform::ClockMode::RealTime;
  config.folder = place.folder;
  // The machine and the player are large: they live on the heap.
  auto machine = std::make_unique<platform::Machine>(config);
  auto player = std::make_unique<modplay::Player>(*machine);
  platform::Machine& pc = *machine;
  modplay::Player& p = *player;
  if (!LoadToPlay(pc, p, place, o.force_15, err)) return 1;
  Sound sound(to_wav);
  if (!sound.Open(o, err)) {
    if (!host::InterruptRequested()) return 1;
    std::fprintf(err, "modplay: %s\n", host::InterruptDescription());
    return host::InterruptExitCode();
  }
  host::AudioConverter converter(
      o.rate, [&sound](const int16_t* stereo, size_t frames) { sound.Write(stereo, frames); },
      to_wav ? host::ResamplerMode::kOffline : host::ResamplerMode::kLive, host::ResamplerQuality::kSixteenBit);
  pc.gf1()->SetSink(&converter);
  modplay::SongClock clock(p);
  Play(pc, p, clock, o, sound, err);
  modplay::ModStop(p);
  modplay::ModReset(p);
  converter.Flush();
  return Finish(sound, err);
}

}  // namespace apps
