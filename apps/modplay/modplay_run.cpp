#include "apps/modplay/modplay_run.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <random>
#include <thread>
#include <utility>

#include "apps/modplay/module_source.h"
#include "apps/modplay/play_loop.h"
#include "host/audio/audio_converter.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_wav.h"
#include "host/audio/gain_stereo.h"
#include "host/os/input_file.h"
#include "host/os/output_checks.h"
#include "host/os/signals.h"
#include "host/os/standard_streams.h"
#include "host/os/terminal.h"

namespace apps {

namespace {

// `--wav -`: the WAV file goes to standard output.
constexpr const char* kToStandardOutput = "-";

// The most frames the card holds back when it renders to a file (about 23 ms
// at its usual rate); the player's port accesses, a few each of its ticks,
// mostly render them sooner.
constexpr int kWavBatchFrames = 1024;

int PrintInfos(const ModplayOptions& o, std::FILE* out, std::FILE* err) {
  int code = 0;
  bool printed = false;
  for (const std::string& file : o.files) {
    ModplayInfo info;
    std::string error;
    if (!ReadModplayInfo(file, &info, &error, o.force_15, o.mode)) {
      std::fprintf(err, "modplay: %s\n", error.c_str());
      code = 1;
      continue;
    }
    // Blocks of lines are separated by an empty line; JSON objects are one a line.
    if (!o.json && printed) std::fputc('\n', out);
    printed = true;
    std::fputs((o.json ? FormatModplayInfoJson(info) : FormatModplayInfo(info)).c_str(), out);
  }
  return code;
}

// Where the sound goes: to the WAV file, rendered in virtual time, or to
// the audio device in real time. Opened when the first file is loaded.
struct Sound {
  explicit Sound(bool wav_file) : to_wav(wav_file) {}
  bool to_wav;
  host::WavWriter wav;
  host::AudioDevice audio;

  bool IsOpen() const { return to_wav ? wav.IsOpen() : audio.IsOpen(); }
  bool Open(const ModplayOptions& o, std::FILE* out, std::FILE* err) {
    std::string error;
    bool opened = !to_wav                      ? audio.Open(o.rate, &error, o.device)
                  : o.wav == kToStandardOutput ? wav.OpenDescriptor(fileno(out), "standard output", o.rate, &error)
                                               : wav.Open(o.wav, o.rate, &error);
    if (opened) return true;
    if (host::InterruptRequested()) return false;  // while a pipe was opened: told as the signal
    std::fprintf(err,
                 to_wav ? "modplay: %s\n" : "modplay: no audio device: %s (to write a file instead, use --wav FILE)\n",
                 error.c_str());
    return false;
  }
  // A WAV file that cannot be written, or a device that went away.
  bool Failed() const { return to_wav ? wav.Failed() : audio.Lost(); }
  void Write(const int16_t* stereo, size_t frames) {
    if (to_wav)
      wav.Write(stereo, frames);
    else
      audio.Push(stereo, frames);
  }
};

// What a run shares from file to file.
struct Run {
  Run(const ModplayOptions& options, std::FILE* out, std::FILE* err, PlayUi* play_ui)
      : o(options),
        out(out),
        err(err),
        ui(play_ui),
        sound(!options.wav.empty()),
        converter(
            options.rate, [this](const int16_t* stereo, size_t frames) { sound.Write(stereo, frames); },
            sound.to_wav ? host::ResamplerMode::kOffline : host::ResamplerMode::kLive,
            // The show's rules keep the conversion they always had, and so
            // the very bytes of earlier versions.
            options.mode == modplay::PlayerMode::kShow ? host::ResamplerQuality::kSixteenBitTwoStage
                                                       : host::ResamplerQuality::kSixteenBit,
            // A render converts and writes its sound on a thread of its own,
            // while the card goes on.
            sound.to_wav ? host::ConverterThread::kWorker : host::ConverterThread::kCaller),
        stage(converter),
        muted(MutedChannels(options, modplay::kMaxChannels)) {
    stage.SetGainDb(options.gain_db);
    stage.SetStereoPercent(options.stereo);
  }
  const ModplayOptions& o;
  std::FILE* out;
  std::FILE* err;
  PlayUi* ui;
  Sound sound;
  host::AudioConverter converter;
  host::GainStereoStage stage;  // the converter's mix
  uint8_t muted;
};

// How a file went: played (and how it stopped), or not playable, with the
// exit code that earns.
struct FileResult {
  PlayEnd end;
  int failed = 0;
};

PlayTitle TitleOf(const Run& run, size_t index, const modplay::Module& m, const OpenedModule& opened) {
  PlayTitle t;
  t.file = host::PrintableName(run.o.files[index]);
  t.title = host::PrintableName(ModuleTitle(opened.head));
  t.format = m.SampleCount == 31 ? host::PrintableName(opened.signature) + " 31-sample" : "15-sample";
  t.channels = m.ChannelCount;
  t.file_index = index;
  t.file_count = run.o.files.size();
  for (const ModplaySample& s : ModuleSamples(opened.head, m.SampleCount))
    t.sample_names.push_back(host::PrintableName(s.name));
  return t;
}

// The state's duration: the song from --start, as often as it plays, or
// --start-time and --seconds when that comes first; 0 when it is not known.
double TotalSeconds(const Run& run, const SongMap& map) {
  const ModplayOptions& o = run.o;
  int repeat = o.repeat ? *o.repeat : o.seconds ? -1 : 0;
  double song = repeat < 0 ? 0 : map.duration * (repeat + 1);
  if (!o.seconds) return song;
  const double begin = map.Known() ? map.RowAt(o.start_time).seconds : 0;
  return song > 0 ? std::min(song, begin + *o.seconds) : begin + *o.seconds;
}

// --mute and --solo name channels the module has: the first that it lacks,
// told ("--mute: channel 6 is not one of its 4"), or "".
std::string MissingChannel(const ModplayOptions& o, uint16_t channels) {
  for (const auto& [option, mask] : {std::pair{"--mute", o.mute}, std::pair{"--solo", o.solo}})
    for (int c = channels; c < modplay::kMaxChannels; ++c)
      if (mask & 1u << c)
        return std::string(option) + ": channel " + std::to_string(c + 1) + " is not one of its " +
               std::to_string(channels) + " (1 to " + std::to_string(channels) + ")";
  return "";
}

FileResult PlayFile(Run& run, size_t index) {
  const ModplayOptions& o = run.o;
  const std::string& file = o.files[index];
  FilePlace place = PlaceOf(file);
  // The machine starts in virtual time, to the device too: the module's load,
  // every sample byte some port writes, then neither takes machine time nor
  // reads the host's clock at each of them. The device's run enters real
  // time when it begins to play.
  platform::MachineConfig config;
  config.clock = platform::ClockMode::Virtual;
  config.folder = place.folder;
  // The machine and the player are large: they live on the heap.
  auto machine = std::make_unique<platform::Machine>(config);
  auto player = std::make_unique<modplay::Player>(*machine);
  platform::Machine& pc = *machine;
  modplay::Player& p = *player;
  p.Mode = o.mode;
  OpenedModule opened;
  std::string error;
  if (!LoadModule(pc, p, place, o.force_15, &opened, &error)) {
    // A signal while a pipe was read ends the run, and is told as the signal.
    if (host::InterruptRequested()) return {.end = {PlayEnd::Kind::kStopped}};
    std::fprintf(run.err, "modplay: %s\n", error.c_str());
    return {.failed = 1};
  }
  if (o.start && *o.start >= p.module.SongLength) {
    std::fprintf(run.err, "modplay: %s: --start %u is past the song's end (its positions are 0 to %d)\n",
                 host::PrintableName(file).c_str(), *o.start, p.module.SongLength - 1);
    modplay::ModStop(p);
    return {.failed = 2};
  }
  if (std::string missing = MissingChannel(o, p.module.ChannelCount); !missing.empty()) {
    std::fprintf(run.err, "modplay: %s: %s\n", host::PrintableName(file).c_str(), missing.c_str());
    modplay::ModStop(p);
    return {.failed = 2};
  }
  // The song's rows for the seeks by seconds and the time shown, and its
  // duration for the status line: a silent pass over the whole song, made
  // only for a listener who sees the duration or may seek (or for
  // --start-time), not for a render that needs none.
  const bool mapped = o.start_time > 0 || (run.ui && (run.ui->ShowsTotal() || run.ui->TakesRequests()));
  SongMap map = mapped ? ReadSongMap(file, o.force_15, o.start.value_or(0), o.mode) : SongMap{};
  if (o.start_time > 0 && (!map.Known() || o.start_time >= map.duration)) {
    if (map.Known())
      std::fprintf(run.err, "modplay: %s: --start-time %g is past the song's end (it lasts %.2f s)\n",
                   host::PrintableName(file).c_str(), o.start_time, map.duration);
    else
      std::fprintf(run.err, "modplay: %s: --start-time needs a file that can be read again\n",
                   host::PrintableName(file).c_str());
    modplay::ModStop(p);
    return {.failed = 2};
  }
  if (p.module.SampleCount != 31 && !o.quiet)
    std::fprintf(run.err, "modplay: %s has no 31-sample signature; playing it as a 15-sample module\n",
                 host::PrintableName(file).c_str());
  if (!run.sound.IsOpen() && !run.sound.Open(o, run.out, run.err)) {
    modplay::ModStop(p);
    return {.end = {PlayEnd::Kind::kStopped}, .failed = host::InterruptRequested() ? 0 : 1};
  }
  pc.gf1()->SetSink(&run.stage);
  // A file takes the card's sound in batches: frames rendered at the port
  // accesses of the player, a few times a tick, rather than at each of its
  // thousand timer interrupts a second.
  if (run.sound.to_wav) pc.gf1()->SetBatchFrames(kWavBatchFrames);
  PlayOutput output{.stage = &run.stage, .device = run.sound.to_wav ? nullptr : &run.sound.audio, .failed = [&run] {
                      return run.sound.Failed();
                    }};
  double total = run.ui && run.ui->ShowsTotal() ? TotalSeconds(run, map) : 0;
  if (!run.sound.to_wav) pc.EnterRealTime();
  PlayLoop loop(pc, p, o, output, run.ui, &run.muted);
  const PlayTitle title = TitleOf(run, index, p.module, opened);
  PlayEnd end = loop.Run(title, total, map);
  pc.gf1()->AdvanceTo(pc.Now());  // the frames held back
  modplay::ModStop(p);
  modplay::ModReset(p);
  return {.end = end};
}

// Plays the files in turn, from one to the next or where the listener
// asks; a file that cannot be played is told once and passed over in the
// direction of travel; with --loop-all the first follows the last, while
// some file plays. The worst code of the files that failed; *quit when the
// listener asked to stop.
int PlayFiles(Run& run, bool* quit) {
  const size_t count = run.o.files.size();
  std::vector<bool> failed(count, false);
  size_t index = 0;
  bool back = false;
  int code = 0;
  auto pass = [&] {
    if (back && index > 0) {
      --index;
    } else {
      back = false;
      ++index;
    }
  };
  while (index < count || (run.o.loop_all && std::find(failed.begin(), failed.end(), false) != failed.end())) {
    if (index >= count) index = 0;
    if (failed[index]) {
      pass();
      continue;
    }
    FileResult r = PlayFile(run, index);
    if (r.failed != 0) {
      failed[index] = true;
      code = std::max(code, r.failed);
      if (r.end.kind == PlayEnd::Kind::kStopped) break;
      pass();
      continue;
    }
    if (r.end.kind == PlayEnd::Kind::kQuit || r.end.kind == PlayEnd::Kind::kStopped) {
      *quit = true;
      break;
    }
    if (r.end.kind == PlayEnd::Kind::kFile) {
      // Back from the first file is the first file again.
      back = r.end.files < 0;
      index = static_cast<size_t>(std::max<int64_t>(0, static_cast<int64_t>(index) + r.end.files));
    } else {
      back = false;
      ++index;
    }
  }
  return code;
}

// Lets the device play what it holds before it closes.
void Drain(host::AudioDevice& audio) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (audio.Ring() && audio.Ring()->Buffered() > 0 && std::chrono::steady_clock::now() < deadline &&
         !host::InterruptRequested())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The exit code of the output: a WAV file of a run ended by a signal is
// not kept.
int Finish(Sound& sound, std::FILE* err) {
  if (sound.to_wav && host::InterruptRequested()) {
    sound.wav.Discard();
  } else if (sound.to_wav) {
    std::string error;
    if (!sound.wav.Close(&error)) {
      std::fprintf(err, "modplay: %s\n", error.c_str());
      return 1;
    }
  } else if (sound.audio.Lost()) {
    sound.audio.Close();
    if (!host::InterruptRequested()) {
      std::fprintf(err, "modplay: the audio device was lost (its sound server ended?); playing stopped\n");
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

// A WAV output that cannot or may not be written: refused before anything
// plays (exit code 2). Standard output takes no WAV on a terminal; a WAV
// of a known length must fit the format; it must not be one of the
// modules, nor a file that exists, without --force.
host::CheckResult RefuseWav(const ModplayOptions& o, std::FILE* out) {
  const bool to_stdout = o.wav == kToStandardOutput;
  if (to_stdout) {
    host::CheckResult terminal = host::CheckNotTerminal("--wav", fileno(out));
    if (!terminal.Passed()) return terminal;
  }
  const std::string shown = to_stdout ? "standard output" : host::PrintableName(o.wav);
  if (o.seconds &&
      *o.seconds * o.rate * static_cast<double>(o.files.size()) > static_cast<double>(host::WavMaxFrames())) {
    char text[160];
    std::snprintf(text, sizeof text, ": %g s at %u Hz is more sound than a WAV file holds (4 GiB)",
                  *o.seconds * static_cast<double>(o.files.size()), o.rate);
    return host::CheckResult::Refused(shown + text);
  }
  if (to_stdout) return host::CheckResult::Ok();
  host::RunFiles files;
  for (const std::string& file : o.files) files.AddInput("the module", file);
  files.AddOutput({.role = "--wav", .path = o.wav, .needs_force = true});
  std::vector<std::string> no_frames;
  return host::CheckOutputs(files, o.force, /*probe=*/false, &no_frames);
}

// The files played into the sound of one run, to the device or a --wav
// file; *quit when the listener asked to stop.
int PlayRun(const ModplayOptions& o, std::FILE* out, std::FILE* err, PlayUi* ui, bool* quit) {
  if (!o.wav.empty()) {
    host::CheckResult refused = RefuseWav(o, out);
    if (!refused.Passed()) {
      std::fprintf(err, "modplay: %s\n", refused.message.c_str());
      return refused.ExitCode();
    }
  }
  auto run = std::make_unique<Run>(o, out, err, ui);
  int code = PlayFiles(*run, quit);
  run->converter.Flush();
  int finished = Finish(run->sound, err);
  return finished != 0 ? finished : code;
}

// --render: each file into FILE.wav beside it, one run each, every output
// checked before the first plays.
int RenderEach(const ModplayOptions& o, std::FILE* out, std::FILE* err, PlayUi* ui) {
  host::RunFiles files;
  for (const std::string& file : o.files) {
    if (host::IsStandardInput(file)) {
      std::fprintf(err,
                   "modplay: --render writes FILE.wav beside each FILE: standard input has none (use --wav OUT)\n");
      return host::CheckResult::kRefusedExitCode;
    }
    files.AddInput("the module", file);
  }
  for (const std::string& file : o.files)
    files.AddOutput({.role = "--render", .path = file + ".wav", .needs_force = true});
  std::vector<std::string> no_frames;
  host::CheckResult refused = host::CheckOutputs(files, o.force, /*probe=*/false, &no_frames);
  if (!refused.Passed()) {
    std::fprintf(err, "modplay: %s\n", refused.message.c_str());
    return refused.ExitCode();
  }
  int code = 0;
  for (const std::string& file : o.files) {
    ModplayOptions one = o;
    one.files = {file};
    one.wav = file + ".wav";
    one.render = false;
    one.loop_all = false;
    bool quit = false;
    code = std::max(code, PlayRun(one, out, err, ui, &quit));
    if (quit || host::InterruptRequested()) break;
  }
  return code;
}

int ListDevices(std::FILE* out, std::FILE* err) {
  std::vector<std::string> names;
  std::string error;
  if (!host::ListAudioDevices(&names, &error)) {
    std::fprintf(err, "modplay: no audio devices: %s\n", error.c_str());
    return 1;
  }
  if (names.empty()) std::fprintf(err, "modplay: the audio driver names no devices (its default one may still play)\n");
  for (const std::string& name : names) std::fprintf(out, "%s\n", host::PrintableName(name).c_str());
  return 0;
}

}  // namespace

int RunModplay(const ModplayOptions& given, std::FILE* out, std::FILE* err, PlayUi* ui) {
  if (given.list_devices) return ListDevices(out, err);
  if (given.info) return PrintInfos(given, out, err);
  ModplayOptions o = given;
  if (o.random) std::shuffle(o.files.begin(), o.files.end(), std::mt19937(std::random_device()()));
  // A file size limit comes back from the write as EFBIG, which is told.
  std::signal(SIGXFSZ, SIG_IGN);
  host::InstallInterruptFlag();
  host::InstallJobControl();
  if (o.render) return RenderEach(o, out, err, ui);
  bool quit = false;
  return PlayRun(o, out, err, ui, &quit);
}

}  // namespace apps
