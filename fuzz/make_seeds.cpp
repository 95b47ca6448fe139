// Writes the fuzzer's seed modules into a folder: small modules of the kind
// the player's tests build (every effect command, every layout, loops and
// offsets at and past the ends of samples, odd orders, short files), so the
// fuzzer starts from inputs that reach every part of the player.
//
//   fuzz_seeds OUT_DIR
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/song_builder.h"

namespace {

namespace fs = std::filesystem;
using modplay::testing::Cell;
using modplay::testing::ModSampleHeader;
using modplay::testing::SongBuilder;
using modplay::testing::WriteFile;

void Save(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  WriteFile(dir / (name + ".mod"), bytes);
}

// The fuzzer plays each input for 2 s: at speed 3 and the fastest tempo
// (102 Hz) a pattern's 64 rows fit in that time, with two effect ticks in
// every row. One channel sets them on rows 0 and 1.
void FastStart(SongBuilder& song, uint16_t channel = 0) {
  song.Set(0, 0, channel, {0, 0, 0xF, 0x03});
  song.Set(0, 1, channel, {0, 0, 0xF, 0xFF});
}

// Notes of the three samples on all channels, with one effect per row:
// effect e, parameter param, on a note or on its own.
SongBuilder EffectSong(uint16_t channels, const std::vector<std::pair<uint8_t, uint8_t>>& effects, bool fast = true) {
  SongBuilder song(1, channels);
  const uint16_t periods[] = {856, 428, 214, 113, 907, 3000};
  uint16_t row = 0;
  for (const auto& [effect, param] : effects) {
    if (row >= 64) break;
    for (uint16_t c = 0; c < channels; ++c) {
      bool note = (row + c) % 3 == 0;
      Cell cell{note ? static_cast<uint8_t>(1 + (row + c) % 3) : uint8_t{0},
                note ? periods[(row + c) % 6] : uint16_t{0}, effect, param};
      song.Set(0, row, c, cell);
    }
    ++row;
  }
  if (fast) FastStart(song);
  return song;
}

void WriteEffectSeeds(const fs::path& dir) {
  // Row commands that keep the song in its pattern (B and D come later).
  std::vector<std::pair<uint8_t, uint8_t>> plain;
  for (uint8_t e : {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xC, 0xF})
    for (uint8_t param : {0x00, 0x37, 0xF0, 0xFF}) plain.push_back({e, param});
  Save(dir, "effects", EffectSong(4, plain).mod.Bytes());

  std::vector<std::pair<uint8_t, uint8_t>> extended;
  for (uint8_t x = 0; x < 16; ++x)
    for (uint8_t y : {0x0, 0x1, 0x3, 0xF}) extended.push_back({0xE, static_cast<uint8_t>(x << 4 | y)});
  Save(dir, "extended", EffectSong(4, extended).mod.Bytes());

  std::vector<std::pair<uint8_t, uint8_t>> tempo;
  for (uint8_t param : {0x01, 0x02, 0x1F, 0x20, 0x21, 0x7D, 0xFF, 0x00}) tempo.push_back({0xF, param});
  Save(dir, "tempo", EffectSong(4, tempo, false).mod.Bytes());
}

void WriteLayoutSeeds(const fs::path& dir) {
  std::vector<std::pair<uint8_t, uint8_t>> some = {{0x0, 0x47}, {0x3, 0x08}, {0x4, 0x8F}, {0xA, 0x0F}, {0xC, 0x40}};
  for (const char* sig : {"M.K.", "FLT4", "6CHN", "8CHN", "OCTA"}) {
    uint16_t channels = sig[0] == '6' ? 6 : (sig[0] == '8' || sig[0] == 'O') ? 8 : 4;
    SongBuilder song = EffectSong(channels, some);
    song.mod.signature = sig;
    Save(dir, std::string("layout-") + (sig[0] == 'M' ? "mk" : sig), song.mod.Bytes());
  }
  SongBuilder old = EffectSong(4, some);
  old.mod.signature = "";  // 15 samples, no signature
  Save(dir, "layout-15", old.mod.Bytes());
}

void WriteSongSeeds(const fs::path& dir) {
  // Breaks and jumps, each played within the 2 s: D to a row, B forward,
  // D to row 63 at the song's end, B past the song together with D to a
  // row past the pattern's end, and a restart at the last pattern.
  SongBuilder song(4);
  FastStart(song);
  song.Set(0, 4, 1, {1, 428, 0xD, 0x32});
  song.Set(1, 52, 1, {2, 214, 0xB, 0x02});
  song.Set(3, 2, 2, {3, 113, 0xD, 0x63});
  song.Set(2, 1, 0, {1, 856, 0xB, 0x7F});
  song.Set(2, 1, 1, {2, 428, 0xD, 0x5E});
  song.mod.restart = 3;
  Save(dir, "jumps", song.mod.Bytes());

  // A full order list reaching a high pattern, restart beyond the song.
  SongBuilder orders(2);
  orders.mod.song_length = 128;
  for (int k = 0; k < 128; ++k) orders.mod.orders[k] = static_cast<uint8_t>(k % 2);
  orders.mod.orders[127] = 1;
  orders.mod.restart = 0x7F;
  orders.Set(0, 0, 0, {1, 428, 0xF, 0x01});
  Save(dir, "orders", orders.mod.Bytes());

  // The highest pattern number an order can hold, eight channels wide:
  // the largest pattern block, most of it past the end of the file.
  SongBuilder wide(1, 8);
  wide.mod.orders[100] = 255;
  wide.mod.patterns.clear();
  std::vector<uint8_t> wide_bytes = wide.mod.Bytes();
  wide_bytes.resize(wide.mod.HeaderBytes() + 8192);
  Save(dir, "orders-255", wide_bytes);

  // Song length 0 and beyond 128.
  SongBuilder empty(1);
  empty.mod.song_length = 0;
  Save(dir, "song-length-0", empty.mod.Bytes());
  empty.mod.song_length = 200;
  empty.mod.restart = 130;
  Save(dir, "song-length-200", empty.mod.Bytes());
}

void WriteSampleSeeds(const fs::path& dir) {
  // Loops at and past the ends, odd finetune and volume bytes, empty and
  // tiny samples, sample numbers beyond the module's.
  SongBuilder song(1);
  song.AddSample({.words = 100, .finetune = 0xF7, .volume = 0xFF, .loop_start = 90, .loop_length = 50}, 4);
  song.AddSample({.words = 100, .finetune = 0x10, .volume = 65, .loop_start = 200, .loop_length = 10}, 5);
  song.AddSample({.words = 2, .finetune = 0, .volume = 64, .loop_start = 0, .loop_length = 2}, 6);
  song.AddSample({.words = 3, .finetune = 0, .volume = 64, .loop_start = 0, .loop_length = 0xFFFF}, 7);
  song.AddSample({.words = 0, .finetune = 0, .volume = 64, .loop_start = 0, .loop_length = 0}, 8);
  uint8_t samples[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 31, 32, 0xF0, 0xFF};
  for (uint16_t row = 0; row < 64; ++row) {
    uint8_t s = samples[row % sizeof samples];
    song.Set(0, row, 0, {s, static_cast<uint16_t>(row % 2 ? 428 : 0), 0x9, static_cast<uint8_t>(row * 17)});
    song.Set(0, row, 1, {static_cast<uint8_t>(s + 1), 0, 0x0, 0});
  }
  FastStart(song, 3);
  Save(dir, "samples", song.mod.Bytes());

  // A sample longer than the player keeps (the file ends inside it).
  SongBuilder big(1);
  big.mod.samples[0].words = 0xFFFF;
  big.Set(0, 0, 0, {1, 428, 0x9, 0xFF});
  Save(dir, "sample-longest", big.mod.Bytes());
  // The same sample with all its bytes in the file: the part past what the
  // player keeps is skipped, and the next sample follows it.
  auto rest = modplay::testing::SampleBytes(2u * 0xFFFF - 2u * 500, 9);
  big.mod.sample_data.insert(big.mod.sample_data.begin() + 2 * 500, rest.begin(), rest.end());
  big.Set(0, 1, 1, {2, 214, 0, 0});
  Save(dir, "sample-skipped", big.mod.Bytes());
}

// Card memory filled past its 1 MiB: sixteen samples of the longest kind
// (their bytes past the end of the file, so zeros), then one that runs
// across the end of card memory and back to its start, played at the top
// speed of the card; the file ends after the first sample's bytes.
void WriteCardWrapSeed(const fs::path& dir) {
  SongBuilder song(1);
  song.mod.samples.clear();
  song.mod.sample_data.clear();
  for (int k = 0; k < 16; ++k) song.mod.samples.push_back({.words = 0x7FFF, .volume = 64});
  song.mod.samples.push_back({.words = 200, .volume = 64, .loop_start = 0, .loop_length = 200});
  FastStart(song, 3);
  song.Set(0, 2, 0, {17, 113, 0, 0});
  song.Set(0, 2, 1, {16, 113, 0x9, 0xFF});
  song.Set(0, 2, 2, {17, 856, 0x9, 0x01});
  std::vector<uint8_t> bytes = song.mod.Bytes();
  auto first = modplay::testing::SampleBytes(2u * 0x7FFF, 17);
  bytes.insert(bytes.end(), first.begin(), first.end());
  Save(dir, "card-wrap", bytes);
}

void WriteShortFiles(const fs::path& dir) {
  std::vector<uint8_t> whole = EffectSong(4, {{0x0, 0x37}}).mod.Bytes();
  for (size_t n : {size_t{0}, size_t{20}, size_t{600}, size_t{1084}, size_t{1500}, whole.size() - 100})
    Save(dir, "short-" + std::to_string(n), std::vector<uint8_t>(whole.begin(), whole.begin() + n));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT_DIR\n");
    return 2;
  }
  fs::path dir(argv[1]);
  fs::create_directories(dir);
  WriteEffectSeeds(dir);
  WriteLayoutSeeds(dir);
  WriteSongSeeds(dir);
  WriteSampleSeeds(dir);
  WriteCardWrapSeed(dir);
  WriteShortFiles(dir);
  return 0;
}
