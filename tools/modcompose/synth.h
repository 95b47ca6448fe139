// Synthesis of the module's 8-bit samples from the instrument definitions of
// the score. Every sound is computed with plain IEEE arithmetic (own sine and
// exponential, a fixed-seed integer noise), so the same definition gives the
// same bytes on every machine.
//
// Synths and their parameters (time in seconds for the drums, in samples for
// the tones; every synth also takes volume=0..64, finetune=0..15 and peak=1..127,
// the largest sample value after normalising):
//
//   kick    rate length f0 f1 sweep decay click drive seed
//           a sine whose pitch falls from f0 to f1 Hz, with a noise click.
//   snare   rate length tone tonedecay noise noisedecay hp lp drive seed
//           a short falling tone under band-passed noise.
//   cymbal  rate length decay metal pitch hp lp kick seed
//           six square oscillators and noise, high-passed (hats, crash);
//           kick > 0 mixes a default kick under it (a crash on the downbeat).
//   tone    cycle loop attack rise decay sustain shape duty harmonics
//           bright0 bright1 brighttime chord unison detune octave third fifth
//           limit seed
//           additive synthesis of a looped tone: `cycle` samples per period of
//           the root, a loop of `loop` samples (a whole number of periods of
//           every partial, so the loop is seamless) after `attack` samples of
//           envelope; shape saw|square|pulse; chord none|major|minor builds a
//           just triad; unison 1..3 voices per note, `detune` periods per loop
//           apart; brightness (highest strong harmonic) glides from bright0 to
//           bright1.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/modcompose/score.h"

namespace modcompose {

struct SampleData {
  std::string name;
  std::vector<int8_t> data;
  uint8_t volume = 0;
  uint8_t finetune = 0;
  uint32_t loop_start = 0;   // bytes
  uint32_t loop_length = 0;  // bytes; 0 = plays once
};

struct SynthResult {
  bool ok = false;
  std::string error;
  SampleData sample;
};

SynthResult SynthesizeSample(const Instrument& instrument);

// Deterministic helpers, exposed for the tests.
double SinTurn(double turns);  // sin(2 pi turns)
double ExpOf(double x);        // e^x

}  // namespace modcompose
