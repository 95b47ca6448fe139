// The sound card's costs: rendering 20 voices, uploading samples through the
// ports, and converting the card's output for the host.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/audio/audio_converter.h"
#include "platform/machine.h"

namespace {

using namespace platform;

struct CountingSink : AudioSink {
  uint64_t frames = 0;
  float last = 0;
  void Frames(const float* stereo, size_t n, uint32_t) override {
    frames += n;
    last = stereo[2 * n - 1];
  }
};

class Card {
 public:
  explicit Card(Machine& pc) : pc_(pc), base_(pc.gf1()->Base()) {}
  void Reg8(uint8_t reg, uint8_t value) {
    pc_.Out8(base_ + gf1port::kRegisterSelect, reg);
    pc_.Out8(base_ + gf1port::kDataHigh, value);
  }
  void Reg16(uint8_t reg, uint16_t value) {
    pc_.Out8(base_ + gf1port::kRegisterSelect, reg);
    pc_.Out16(base_ + gf1port::kDataLow, value);
  }
  void Address(uint8_t high_reg, uint32_t a) {
    Reg16(high_reg, static_cast<uint16_t>(a >> 7));
    Reg16(high_reg + 1, static_cast<uint16_t>((a & 0x7F) << 9));
  }
  // GusPokeByte: five port writes a byte.
  void Poke(uint32_t address, uint8_t value) {
    Reg16(gf1reg::kDramAddressLow, static_cast<uint16_t>(address));
    Reg8(gf1reg::kDramAddressHigh, static_cast<uint8_t>(address >> 16));
    pc_.Out8(base_ + gf1port::kDramData, value);
  }

 private:
  Machine& pc_;
  uint16_t base_;
};

// 20 voices looping samples of different lengths at different pitches,
// volumes and pans; the machine steps in 1 ms waits as it does while music
// plays (the timer at 1000 Hz).
void BM_Gf1Render20Voices(benchmark::State& state) {
  Machine pc;
  Gf1& gf1 = *pc.gf1();
  Card card(pc);
  CountingSink sink;
  gf1.SetSink(&sink);
  card.Reg8(gf1reg::kReset, kResetRun | kResetDacEnable);
  card.Reg8(gf1reg::kActiveVoices, 0xD3);
  for (uint32_t i = 0; i < (1u << 20); ++i)
    gf1.Memory()[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(100 * std::sin(i * 0.01 + (i >> 16)))));
  for (uint8_t v = 0; v < 20; ++v) {
    const uint32_t start = v * 0x8000u, length = 0x400u + v * 0x3C0u;
    pc.Out8(gf1.Base() + gf1port::kVoiceSelect, v);
    card.Address(gf1reg::kLoopStartHigh, start);
    card.Address(gf1reg::kEndHigh, start + length);
    card.Address(gf1reg::kAddressHigh, start);
    card.Reg16(gf1reg::kFrequency, static_cast<uint16_t>(300 + 97 * v));
    card.Reg16(gf1reg::kVolume, static_cast<uint16_t>(0xC000 + v * 0x100));
    card.Reg8(gf1reg::kPan, v & 15);
    card.Reg8(gf1reg::kVoiceControl, voicectl::kLoop);
  }
  const Time ms = kPicosPerSecond / 1000;
  const uint64_t before = sink.frames;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) pc.WaitUntil(pc.Now() + ms);
    benchmark::DoNotOptimize(sink.last);
  }
  state.SetItemsProcessed(static_cast<int64_t>(sink.frames - before));
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Gf1Render20Voices)->Unit(benchmark::kMillisecond);

// Sample upload as the player does it: five port writes for every byte.
void BM_Gf1UploadThroughPorts(benchmark::State& state) {
  Machine pc;
  Card card(pc);
  const uint32_t bytes = 64 * 1024;
  for (auto _ : state) {
    for (uint32_t a = 0; a < bytes; ++a) card.Poke(0x10000 + a, static_cast<uint8_t>(a));
  }
  benchmark::DoNotOptimize(pc.gf1()->Memory()[0x10000 + bytes - 1]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_Gf1UploadThroughPorts)->Unit(benchmark::kMillisecond);

// One second of card output (30,870 frames, in the 31-frame pieces that a
// 1000 Hz event rate gives) to 16-bit at 48 kHz, as for the audio device:
// at 20-bit quality (argument 0, files) and at 16-bit quality (1).
void BM_AudioConverter30870To48000(benchmark::State& state) {
  std::vector<float> in(2 * 31);
  for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(static_cast<float>(i));
  uint64_t out_frames = 0;
  const auto quality = state.range(0) == 0 ? host::ResamplerQuality::kTwentyBit : host::ResamplerQuality::kSixteenBit;
  host::AudioConverter conv(
      48000, [&](const int16_t*, size_t n) { out_frames += n; }, host::ResamplerMode::kLive, quality);
  for (auto _ : state) {
    for (int i = 0; i < 30870 / 31; ++i) conv.Frames(in.data(), 31, 30870);
  }
  benchmark::DoNotOptimize(out_frames);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (30870 / 31) * 31);
}
BENCHMARK(BM_AudioConverter30870To48000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
