#include "modplay/loader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace modplay {

namespace {

constexpr uint32_t kCardAddressMask = 0xFFFFF;  // card memory is 1 MiB
// The longest sample the 16-bit byte counts of the player can hold (kept
// even, as sample lengths are counted in words).
constexpr uint32_t kMaxSampleBytes = 65534;
static_assert(kMaxSampleBytes < kTransferBufferBytes, "a sample and one more byte fit the buffer");

struct Signature {
  char text[5];
  ModuleLayout layout;
};

constexpr Signature kSignatures[] = {
    {"M.K.", {31, 4, 64}}, {"FLT4", {31, 4, 64}}, {"6CHN", {31, 6, 48}}, {"8CHN", {31, 8, 32}}, {"OCTA", {31, 8, 32}},
};

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Reads `count` bytes at the file position; what the file does not hold
// (a short file, a read error) comes back as zeros.
void ReadOrZero(platform::Machine& pc, int handle, uint8_t* buffer, uint32_t count) {
  int32_t got = pc.files().Read(handle, buffer, count);
  uint32_t n = got > 0 ? static_cast<uint32_t>(got) : 0;
  if (n < count) std::memset(buffer + n, 0, count - n);
}

// Moves past `count` bytes of the file, using `buffer` (of `size` bytes).
void SkipBytes(platform::Machine& pc, int handle, uint8_t* buffer, uint32_t size, uint32_t count) {
  while (count > 0) {
    uint32_t step = std::min(count, size);
    if (pc.files().Read(handle, buffer, step) <= 0) return;
    count -= step;
  }
}

// Loop start s and length n in bytes, cut to the sample's length L. A loop
// that runs past the end is cut to end there; one that starts beyond the
// end is no loop at all. The sum is taken without 16-bit wrap so that a
// huge loop cannot slip past the test.
void SetLoop(Module& mod, uint16_t i, uint16_t s, uint16_t n) {
  uint16_t length = mod.SampleLength[i];
  if (s > length) {
    s = 0;
    n = 0;
  } else if (static_cast<uint32_t>(s) + n > length) {
    n = static_cast<uint16_t>(length - s);
  }
  mod.SampleLoopStart[i] = s;
  mod.SampleLoopLength[i] = n;
}

// Sample i: its data into card memory at DramNext, followed by one more
// copy of its last byte, and its table entries from the 30-byte header.
void LoadSample(platform::Machine& pc, const GusState& gus, Module& mod, int handle, uint8_t* transfer, uint16_t i,
                const uint8_t* header, bool words) {
  uint16_t w = Word(header + 22);
  if (w <= 2) {
    mod.SampleLength[i] = 0;
  } else {
    uint32_t file_bytes = 2u * w;
    uint32_t length = std::min(file_bytes, kMaxSampleBytes);
    mod.SampleLength[i] = static_cast<uint16_t>(length);
    ReadOrZero(pc, handle, transfer, length);
    mod.SampleStart[i] = mod.DramNext;
    // The bytes and one more copy of the last (the buffer has room for it:
    // length < kTransferBufferBytes), a byte at a time at successive addresses.
    transfer[length] = transfer[length - 1];
    GusPokeBytes(pc, gus, mod.DramNext, transfer, length + 1);
    mod.DramNext = (mod.DramNext + length + 1) & kCardAddressMask;
    // What the player cannot hold is read past through the whole buffer,
    // now free: one read.
    SkipBytes(pc, handle, transfer, kTransferBufferBytes, file_bytes - length);
  }
  if (i < kMaxSamples) std::copy_n(header, mod.SampleName[i].size(), mod.SampleName[i].begin());
  // Finetune rows are 0..15: only the low nibble of the byte is a finetune.
  mod.SampleFinetune[i] = header[24] & 0x0F;
  mod.SampleVolume[i] = header[25];
  uint16_t s = Word(header + 26);
  uint16_t n = Word(header + 28);
  if (words) {
    s = static_cast<uint16_t>(s * 2u);
    n = static_cast<uint16_t>(n * 2u);
  }
  SetLoop(mod, i, s, n);
}

}  // namespace

ModuleLayout LayoutForSignature(const uint8_t* signature) {
  for (const auto& sig : kSignatures)
    if (std::memcmp(signature, sig.text, 4) == 0) return sig.layout;
  return {15, 4, 64};
}

void LoadModuleFile(platform::Machine& pc, const GusState& gus, Module& mod, const std::string& name) {
  int handle = pc.files().Open(name);
  if (handle < 0) {
    mod.LoadError = kLoadFileNotOpened;
    return;
  }
  mod.MasterVolume = 64;
  mod.ChannelCount = 4;
  mod.SampleName = {};

  std::vector<uint8_t> header(kHeaderBytes31);
  ReadOrZero(pc, handle, header.data(), kHeaderBytes31);
  ModuleLayout layout = LayoutForSignature(header.data() + 1080);
  if (layout.SampleCount == 15) {
    // Not a 31-sample module: read again from the start as the older layout.
    pc.files().SeekStart(handle);
    ReadOrZero(pc, handle, header.data(), kHeaderBytes15);
  }
  mod.SampleCount = layout.SampleCount;
  mod.ChannelCount = layout.ChannelCount;
  mod.MasterVolume = layout.MasterVolume;

  const uint8_t* song = header.data() + 20 + 30 * layout.SampleCount;
  // Positions past the 128 of the order table do not exist.
  mod.SongLength = std::min<uint8_t>(song[0], kOrderTableSize);
  mod.RestartPosition = song[1];
  std::copy(song + 2, song + 2 + kOrderTableSize, mod.OrderTable.begin());
  mod.PatternCount = static_cast<uint16_t>(*std::max_element(mod.OrderTable.begin(), mod.OrderTable.end()) + 1);

  uint32_t pattern_bytes = uint32_t{mod.PatternCount} * kRowsPerPattern * kCellBytes * mod.ChannelCount;
  mod.PatternData = pc.dos_memory().Allocate(pattern_bytes);
  mod.PatternDataSize = mod.PatternData ? pattern_bytes : 0;
  uint8_t* transfer = nullptr;
  if (mod.PatternData) {
    ReadOrZero(pc, handle, mod.PatternData, pattern_bytes);
    transfer = pc.dos_memory().Allocate(kTransferBufferBytes);
    if (!transfer) ReleasePatternData(pc, mod);
  }
  if (!transfer) {
    mod.LoadError = kLoadNoMemory;
  } else {
    mod.DramNext = 0;
    for (uint16_t i = 0; i < layout.SampleCount; ++i)
      LoadSample(pc, gus, mod, handle, transfer, i, header.data() + 20 + 30 * i, layout.SampleCount == 31);
    pc.dos_memory().Free(transfer);
    mod.LoadError = kLoadOk;
  }

  GusWritePanPositions(pc, gus, mod.ChannelCount);
  pc.files().Close(handle);
}

void ReleasePatternData(platform::Machine& pc, Module& mod) {
  if (mod.PatternData) pc.dos_memory().Free(mod.PatternData);
  mod.PatternData = nullptr;
  mod.PatternDataSize = 0;
}

}  // namespace modplay
