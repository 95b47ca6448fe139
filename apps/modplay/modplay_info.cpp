/*
 * Loads a module into a player on a machine without a card and steps the song to its end, which
 * yields what the header does not tell: the duration, the positions reached and the map of rows.
 * Each of the Read functions builds its own silent player and loads the file anew, so a pass
 * shares no player with the one being heard. Names and sample lengths are cut straight from the
 * module's first bytes. The Format functions then turn a filled ModplayInfo into text without
 * touching the module again.
 */
#include "apps/modplay/modplay_info.h"

#include <bitset>
#include <memory>

#include "apps/modplay/json_text.h"
#include "apps/modplay/module_source.h"
#include "apps/modplay/song_seek.h"
#include "host/os/input_file.h"
#include "host/os/standard_streams.h"
#include "modplay/song_clock.h"

namespace apps {

namespace {

// The title comes first, then the sample records, each opening with its name and followed at once
// by its length. The second record thus starts at 20 + 30 = 50, and its length stands at 50 + 22 =
// 72.
constexpr size_t kTitleBytes = 20;
constexpr size_t kSampleRecordBytes = 30;
constexpr size_t kSampleNameBytes = 22;

// The bytes of a name field of the header; what the file lacks is empty.
std::string NameAt(const std::string& head, size_t at, size_t size) {
  // substr throws when it starts past the end, hence the test. A field that is only partly there
  // is taken as far as it goes.
  std::string name = at < head.size() ? head.substr(at, size) : "";
  // Without a NUL, find gives npos and the whole field stays. Cutting at the NUL before trimming
  // also removes the spaces that stood in front of it.
  name = name.substr(0, name.find('\0'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The header counts 16-bit words, high byte first: the bytes 0x12 0x34 give 2 * 0x1234 = 9320
// bytes. When either byte is missing the length is 0.
uint32_t LengthAt(const std::string& head, size_t at) {
  if (at + 2 > head.size()) return 0;
  return 2u * ((static_cast<uint8_t>(head[at]) << 8) | static_cast<uint8_t>(head[at + 1]));
}

// The list has `count` entries even if the head is cut short; records past its end come out with
// an empty name and length 0.
std::vector<ModplaySample> SamplesOf(const std::string& head, uint16_t count) {
  std::vector<ModplaySample> samples;
  for (uint16_t i = 0; i < count; ++i) {
    size_t record = kTitleBytes + kSampleRecordBytes * i;
    samples.push_back({static_cast<uint16_t>(i + 1), NameAt(head, record, kSampleNameBytes),
                       LengthAt(head, record + kSampleNameBytes)});
  }
  return samples;
}

// Plays the song to its end without sound, from `start`: its duration, and
// the number of distinct positions whose rows were played.
void StepSong(modplay::Player& p, ModplayInfo* info, uint16_t start = 0) {
  // The rows are kept because the positions are counted from them after the song has ended.
  modplay::SongClock clock(p, /*keep_rows=*/true);
  // If the player does not start, *info stays as it was, so a fresh one reports 0 seconds and 0
  // positions.
  modplay::ModStart(p);
  if (!p.ModPlaying) return;
  if (start > 0) {
    // The clock is restarted after the seek, so that the duration counts from the first row of
    // `start` and not from position 0.
    SeekToPosition(p, start);
    clock.RestartAt(start);
  }
  // The song ends within modplay::kMaxSongRows + 1 rows.
  while (!clock.Ended()) p.pc.Idle();
  modplay::ModStop(p);
  // One bit for each entry of the order table, so a position played twice counts once. The mask
  // keeps the index within the bitset, whose operator[] does not check it.
  std::bitset<modplay::kOrderTableSize> reached;
  for (const modplay::SongRow& r : clock.Rows()) reached[r.position & (modplay::kOrderTableSize - 1)] = true;
  info->positions_played = static_cast<uint16_t>(reached.count());
  info->duration = static_cast<double>(clock.EndTime() - clock.FirstRowTime()) / platform::kPicosPerSecond;
}

// A machine without a card, on which the player steps through a song and
// nothing is rendered. The machine and the player are large: they live on
// the heap.
struct SilentPlayer {
  SilentPlayer(const FilePlace& place, modplay::PlayerMode mode)
      : pc(std::make_unique<platform::Machine>(platform::MachineConfig{
            .clock = platform::ClockMode::Virtual, .gus_present = false, .folder = place.folder})),
        player(std::make_unique<modplay::Player>(*pc)) {
    player->Mode = mode;
  }
  // The order of these two members matters: the machine is built first and destroyed last, because
  // the player works on it through a reference.
  std::unique_ptr<platform::Machine> pc;
  std::unique_ptr<modplay::Player> player;
};

}  // namespace

std::string ModuleTitle(const std::string& head) { return NameAt(head, 0, kTitleBytes); }

double ReadSongSeconds(const std::string& file, bool force_15, uint16_t start, modplay::PlayerMode mode) {
  // Standard input can be consumed only once, and a pass made just to measure the song must not
  // use it up.
  if (host::IsStandardInput(file)) return 0;
  FilePlace place = PlaceOf(file);
  SilentPlayer silent(place, mode);
  OpenedModule opened;
  std::string error;
  // The message is dropped: a caller sees 0 for a file that fails to load, just as for standard
  // input.
  if (!LoadModule(*silent.pc, *silent.player, place, force_15, &opened, &error)) return 0;
  ModplayInfo info;
  StepSong(*silent.player, &info, start);
  return info.duration;
}

// Same steps as ReadSongSeconds, but the result is the map of rows; a failed load gives an empty
// map, again without a message.
SongMap ReadSongMap(const std::string& file, bool force_15, uint16_t start, modplay::PlayerMode mode) {
  if (host::IsStandardInput(file)) return {};
  FilePlace place = PlaceOf(file);
  SilentPlayer silent(place, mode);
  OpenedModule opened;
  std::string error;
  if (!LoadModule(*silent.pc, *silent.player, place, force_15, &opened, &error)) return {};
  return MapSong(*silent.player, start);
}

std::vector<ModplaySample> ModuleSamples(const std::string& head, uint16_t count) { return SamplesOf(head, count); }

bool ReadModplayInfo(const std::string& file, ModplayInfo* info, std::string* error, bool force_15,
                     modplay::PlayerMode mode) {
  FilePlace place = PlaceOf(file);
  SilentPlayer silent(place, mode);
  modplay::Player& p = *silent.player;
  OpenedModule opened;
  if (!LoadModule(*silent.pc, p, place, force_15, &opened, error)) return false;
  const modplay::Module& m = p.module;
  info->file = file;
  info->title = ModuleTitle(opened.head);
  info->thirty_one_samples = m.SampleCount == 31;
  // A 15-sample module has no signature, so the field is emptied whatever the loader found there.
  info->signature = info->thirty_one_samples ? opened.signature : "";
  info->channels = m.ChannelCount;
  info->samples = 0;
  // The comparison adds 1 or 0. A record without data, often used only for a line of text in its
  // name, is not counted here but still appears in sample_list.
  for (uint16_t i = 0; i < m.SampleCount; ++i) info->samples += m.SampleLength[i] != 0;
  info->song_length = m.SongLength;
  info->patterns = m.PatternCount;
  info->sample_list = SamplesOf(opened.head, m.SampleCount);
  StepSong(p, info);
  return true;
}

std::string FormatModplayInfo(const ModplayInfo& info) {
  char text[512];
  // Only numbers, fixed words and the short signature go into the fixed buffer, since snprintf
  // would cut longer text. The file name and title can be long and are joined as strings below.
  // For a 15-sample module the three %s are empty, so the signature line vanishes, newline
  // included.
  std::snprintf(text, sizeof text,
                "format: %s\n"
                "%s%s%s"
                "channels: %u\n"
                "samples: %u\n"
                "song length: %u\n"
                "positions played: %u\n"
                "patterns: %u\n"
                "duration: %.3f\n",
                info.thirty_one_samples ? "31-sample" : "15-sample", info.thirty_one_samples ? "signature: " : "",
                host::PrintableName(info.signature).c_str(), info.thirty_one_samples ? "\n" : "", info.channels,
                info.samples, info.song_length, info.positions_played, info.patterns, info.duration);
  std::string lines =
      "file: " + host::PrintableName(info.file) + "\ntitle: " + host::PrintableName(info.title) + "\n" + text;
  for (const ModplaySample& s : info.sample_list)
    lines += "sample " + std::to_string(s.number) + ": " + std::to_string(s.length) + " bytes, \"" +
             host::PrintableName(s.name) + "\"\n";
  return lines;
}

std::string FormatModplayInfoJson(const ModplayInfo& info) {
  char numbers[256];
  std::snprintf(numbers, sizeof numbers,
                "\"channels\":%u,\"samples_used\":%u,\"song_length\":%u,\"positions_played\":%u,\"patterns\":%u,"
                "\"duration\":%.3f",
                info.channels, info.samples, info.song_length, info.positions_played, info.patterns, info.duration);
  // The file name keeps its valid UTF-8, while the title and signature are taken byte by byte as
  // Latin-1. A 15-sample module gets null, not an empty string, as its signature.
  std::string json = "{\"file\":" + JsonString(info.file, TextBytes::kUtf8) +
                     ",\"title\":" + JsonString(info.title, TextBytes::kLatin1) + ",\"format\":\"" +
                     (info.thirty_one_samples ? "31-sample" : "15-sample") + "\",\"signature\":" +
                     (info.thirty_one_samples ? JsonString(info.signature, TextBytes::kLatin1) : "null") + "," +
                     numbers + ",\"samples\":[";
  for (const ModplaySample& s : info.sample_list) {
    // Sample numbers start at 1, so every record but the first puts a comma before itself.
    if (s.number > 1) json += ",";
    json += "{\"number\":" + std::to_string(s.number) + ",\"name\":" + JsonString(s.name, TextBytes::kLatin1) +
            ",\"length\":" + std::to_string(s.length) + "}";
  }
  return json + "]}\n";
}

}  // namespace apps
