/*
 * Computes an instrument's waveform in floating point and reduces it to signed 8-bit data.
 * SynthesizeSample picks the generator by synth name, lays the score's values over that synth's
 * defaults in Params, runs the generator, then checks the settings common to all synths and
 * quantises. Errors collect in Params, where the first one wins, and a generator is started only
 * while there is none. The drums step phases, noise and filters sample by sample and fade out; the
 * tone is a sum of harmonics that fit its loop a whole number of times, so it can repeat without a
 * seam.
 */
#include "tools/modcompose/synth.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

namespace modcompose {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;

// sin(a) for a in [0, pi/4] and cos(a) likewise, by their Taylor series.
double SinSeries(double a) {
  const double a2 = a * a;
  double term = a, sum = a;
  // Each term is made from the one before: k = 1 turns a into -a^3/6. At pi/4 the last term,
  // a^17/17!, is already below 1e-16, so more would not change a double.
  for (int k = 1; k <= 8; ++k) {
    term *= -a2 / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

double CosSeries(double a) {
  const double a2 = a * a;
  double term = 1, sum = 1;
  for (int k = 1; k <= 8; ++k) {
    term *= -a2 / ((2 * k - 1) * (2 * k));
    sum += term;
  }
  return sum;
}

// Fixed-seed xorshift noise, uniform in [-1, 1).
class Noise {
 public:
  // Xorshift maps 0 to 0 and would be stuck there, so a zero seed is replaced.
  explicit Noise(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // The upper 24 bits give 0..16777215; dividing by 2^23 and subtracting 1 maps them to -1 up to
    // just under 1.
    return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
  }
  // Takes one step of the same sequence as Next, so mixing the two calls changes what each returns
  // later.
  uint32_t NextInt() {
    Next();
    return state_;
  }

 private:
  uint32_t state_;
};

// One-pole low-pass filter at a cut-off frequency.
class LowPass {
 public:
  // The step size follows from the cut-off: 900 at a rate of 16574 gives 1 - e^-0.341, about 0.29.
  LowPass(double cutoff, double rate) : a_(1.0 - ExpOf(-2.0 * kPi * cutoff / rate)) {}
  // Moves the state on, so call it once per sample and use one object per signal. Callers get a
  // high-pass by subtracting the result from the input.
  double Step(double x) { return y_ += a_ * (x - y_); }

 private:
  double a_;
  double y_ = 0;
};

double SoftClip(double x) { return x / std::sqrt(1.0 + x * x); }

// The parameters of one instrument: the synth's own with their defaults,
// plus the ones every synth takes.
class Params {
 public:
  Params(const Instrument& ins, std::initializer_list<std::pair<const char*, double>> numbers,
         std::initializer_list<std::pair<const char*, const char*>> words = {})
      : ins_(ins) {
    // Defaults go in first, common then synth-specific, and the score's values last. The keys
    // present after the defaults are the only ones a score may set, so a new parameter needs a
    // default entry in SynthesizeSample.
    numbers_ = {{"volume", 64}, {"finetune", 0}, {"peak", 124}};
    for (const auto& [k, v] : numbers) numbers_[k] = v;
    for (const auto& [k, v] : words) words_[k] = v;
    for (const auto& [key, value] : ins.params) {
      if (words_.count(key)) {
        // Words are stored unchecked; the synth that reads them must test the value.
        words_[key] = value;
      } else if (numbers_.count(key)) {
        double v = 0;
        auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        if (ec != std::errc() || p != value.data() + value.size()) {
          Fail("parameter " + key + "=" + value + " is not a number");
        }
        numbers_[key] = v;
      } else {
        Fail("synth '" + ins.synth + "' has no parameter '" + key + "'");
      }
    }
  }
  // at() throws for a key without a default, so every key a generator reads must be in its list.
  double operator[](const char* key) const { return numbers_.at(key); }
  const std::string& Word(const char* key) const { return words_.at(key); }
  void Fail(const std::string& what) {
    if (error.empty()) error = "instrument " + ins_.name + " (line " + std::to_string(ins_.line) + "): " + what;
  }
  // A positive whole number parameter, checked.
  long Whole(const char* key, long lo, long hi) {
    // The floor test also turns away NaN, which from_chars accepts as a number, and infinity fails
    // the range. On failure lo is returned so that the caller can go on, but it must look at error
    // before relying on the result.
    const double v = numbers_.at(key);
    if (v != std::floor(v) || v < lo || v > hi) {
      Fail(std::string(key) + " must be a whole number " + std::to_string(lo) + ".." + std::to_string(hi));
      return lo;
    }
    return static_cast<long>(v);
  }
  std::string error;

 private:
  // Only a reference is held, so the instrument must outlive this object.
  const Instrument& ins_;
  std::map<std::string, double> numbers_;
  std::map<std::string, std::string> words_;
};

// Rounds to the nearest sample, then up to an even count, since module sample lengths are counted
// in two-byte words: 0.28 s at 16574 is 4640.72, so 4641, so 4642.
size_t EvenLength(double seconds, double rate) {
  size_t n = static_cast<size_t>(std::floor(seconds * rate + 0.5));
  return n + (n & 1);
}

// A short linear fade over the last samples, so a one-shot sound ends at 0.
void FadeTail(std::vector<double>& s, size_t n) {
  // With n = 4 the last four samples are scaled by 3/4, 1/2, 1/4 and 0. If n is 0 the loop does
  // not run, so there is no division by zero.
  n = std::min(n, s.size());
  for (size_t i = 0; i < n; ++i) s[s.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(n);
}

// A bass drum: a sine falling from f0 to f1 (time constant `sweep`),
// decaying with `decay`, a noise click at the start and a soft clip.
struct KickSound {
  // In samples per second; length, sweep and decay are in seconds, f0 and f1 in cycles per second.
  double rate;
  double length;
  double f0;
  double f1;
  double sweep;
  double decay;
  double click;
  double drive;
  uint32_t seed;
};

std::vector<double> KickWave(const KickSound& kick) {
  // The names bind by position, so they must keep the order of KickSound's fields.
  const auto [rate, length, f0, f1, sweep, decay, click, drive, seed] = kick;
  std::vector<double> s(EvenLength(length, rate));
  Noise noise(seed);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // With the defaults the pitch starts at 160 and after 0.035 s is 45 + 115 * 0.368, about 87.
    const double f = f1 + (f0 - f1) * ExpOf(-t / sweep);
    double x = SinTurn(phase) * ExpOf(-t / decay);
    x += click * noise.Next() * ExpOf(-t / 0.003);
    s[i] = SoftClip(x * drive);
    // Phase is summed in turns, step by step, because the frequency changes all the time; f * t
    // would give a different pitch curve.
    phase += f / rate;
  }
  FadeTail(s, s.size() / 20);
  return s;
}

std::vector<double> Kick(Params& p) {
  return KickWave({.rate = p["rate"],
                   .length = p["length"],
                   .f0 = p["f0"],
                   .f1 = p["f1"],
                   .sweep = p["sweep"],
                   .decay = p["decay"],
                   .click = p["click"],
                   .drive = p["drive"],
                   .seed = static_cast<uint32_t>(p["seed"])});
}

// Mixes a short sine body with band-limited noise, each with its own decay, then clips the sum
// softly.
std::vector<double> Snare(Params& p) {
  const double rate = p["rate"];
  std::vector<double> s(EvenLength(p["length"], rate));
  Noise noise(static_cast<uint32_t>(p["seed"]));
  LowPass hp(p["hp"], rate), lp(p["lp"], rate);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double tone = SinTurn(phase) * ExpOf(-t / p["tonedecay"]);
    // The body starts at 1.6 times its pitch (185 gives 296) and settles within a few multiples of
    // 8 ms.
    phase += p["tone"] * (1.0 + 0.6 * ExpOf(-t / 0.008)) / rate;
    const double w = noise.Next();
    // Subtracting hp's output removes what lies below its cut-off, and lp then removes what lies
    // above its own, leaving a band.
    const double band = lp.Step(w - hp.Step(w));
    const double x = (1.0 - p["noise"]) * tone + p["noise"] * 2.5 * band * ExpOf(-t / p["noisedecay"]);
    s[i] = SoftClip(x * p["drive"]);
  }
  FadeTail(s, s.size() / 10);
  return s;
}

std::vector<double> Cymbal(Params& p) {
  static constexpr double kMetal[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  const double rate = p["rate"];
  std::vector<double> s(EvenLength(p["length"], rate));
  Noise noise(static_cast<uint32_t>(p["seed"]));
  LowPass hp1(p["hp"], rate), hp2(p["hp"], rate), lp(p["lp"], rate);
  // Different starting phases keep the six square waves from all switching together at the first
  // sample.
  double phase[6] = {0, 0.13, 0.29, 0.41, 0.57, 0.71};
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double metal = 0;
    for (int k = 0; k < 6; ++k) {
      // The fractional part of the phase selects the half of the square wave; dividing by 6 keeps
      // the sum within -1..1.
      metal += (phase[k] - std::floor(phase[k]) < 0.5 ? 1.0 : -1.0) / 6.0;
      phase[k] += kMetal[k] * p["pitch"] / rate;
    }
    double x = p["metal"] * metal + (1.0 - p["metal"]) * noise.Next();
    // Two high-pass steps in a row, the second fed by the first, cut the lows more steeply than
    // one.
    x -= hp1.Step(x);
    x -= hp2.Step(x);
    x = lp.Step(x);
    // The envelope climbs over the first millisecond, about 28 samples at the default rate, while
    // the decay is already running.
    const double env = std::min(1.0, t / 0.001) * ExpOf(-t / p["decay"]);
    // ToBytes rescales the whole sound, so the factor 2 matters only for the balance against the
    // kick added below.
    s[i] = 2.0 * x * env;
  }
  FadeTail(s, s.size() / 10);
  if (p["kick"] > 0) {
    const std::vector<double> k = KickWave({.rate = rate,
                                            .length = 0.28,
                                            .f0 = 160,
                                            .f1 = 45,
                                            .sweep = 0.035,
                                            .decay = 0.12,
                                            .click = 0.3,
                                            .drive = 1.5,
                                            .seed = 1});
    // Both waves share one rate, so they add index by index. Only the overlap is mixed, so the
    // length parameter still sets the sample's size.
    for (size_t i = 0; i < k.size() && i < s.size(); ++i) s[i] += p["kick"] * k[i];
  }
  return s;
}

// Builds attack + loop samples by adding sines. Every frequency is held as a whole number of
// periods per loop, which makes the loop's end run on into its start.
std::vector<double> Tone(Params& p) {
  const long cycle = p.Whole("cycle", 2, 4096);
  const long loop = p.Whole("loop", 2, 65534);
  const long attack = p.Whole("attack", 0, 65534);
  const long unison = p.Whole("unison", 1, 3);
  const long detune = p.Whole("detune", 0, 64);
  // Stops here so that the checks below do not work on the fallback values Whole returns for bad
  // input.
  if (!p.error.empty()) return {};
  if (loop % cycle != 0) p.Fail("loop must hold a whole number of cycles");
  if (loop % 2 != 0 || attack % 2 != 0) p.Fail("attack and loop must be even (the module counts words)");
  if (attack + loop > 65534) p.Fail("attack + loop is longer than 65534 samples");
  // The default loop of 256 with cycle 32 holds 8 root periods.
  const long root = loop / cycle;  // root periods per loop

  // The notes of the chord as (periods per loop, gain).
  std::vector<std::pair<long, double>> notes = {{root, 1.0}};
  const std::string& chord = p.Word("chord");
  if (chord == "major" || chord == "minor") {
    const bool major = chord == "major";
    // Just ratios: 5/4 or 6/5 for the third and 3/2 for the fifth. Each must come out whole to fit
    // the loop: root 8 gives a major triad of 8, 10 and 12, but a minor third would be 9.6, so
    // minor needs a root such as 10 (10, 12, 15).
    const long third = major ? root * 5 : root * 6, third_div = major ? 4 : 5;
    if (third % third_div != 0 || (root * 3) % 2 != 0) {
      p.Fail(std::string("a just ") + chord + " triad needs loop/cycle to be a multiple of " + (major ? "4" : "10"));
    }
    notes.push_back({third / third_div, p["third"]});
    notes.push_back({root * 3 / 2, p["fifth"]});
  } else if (chord != "none") {
    p.Fail("chord must be none, major or minor");
  }
  if (p["octave"] > 0) notes.push_back({root * 2, p["octave"]});
  const std::string& shape = p.Word("shape");
  if (shape != "saw" && shape != "square" && shape != "pulse") p.Fail("shape must be saw, square or pulse");
  if (attack > 0 && p["rise"] > static_cast<double>(attack)) p.Fail("rise must not exceed attack");
  if (!p.error.empty()) return {};

  struct Voice {
    long periods;
    double gain;
    long shift;  // a time shift within the loop, so unison voices do not start in phase
  };
  Noise noise(static_cast<uint32_t>(p["seed"]));
  std::vector<Voice> voices;
  for (const auto& [periods, gain] : notes) {
    for (long u = 0; u < unison; ++u) {
      // Detuning is counted in periods per loop, so detuned voices still loop cleanly. Root 8 with
      // detune 1 gives 7, 8, 9 for three voices and 8, 9 for two.
      const long offset = unison == 1 ? 0 : (u - (unison == 3 ? 1 : 0)) * detune;
      const long shift = voices.empty() ? 0 : static_cast<long>(noise.NextInt() % static_cast<uint32_t>(loop));
      // The gain is shared out, so more unison voices do not raise a note's weight in the chord.
      voices.push_back({periods + offset, gain / static_cast<double>(unison), shift});
    }
  }

  // One sine cycle spread over exactly loop entries, so whole-number phases can index it directly.
  std::vector<double> sine(static_cast<size_t>(loop));
  for (long i = 0; i < loop; ++i) sine[i] = SinTurn(static_cast<double>(i) / static_cast<double>(loop));

  // A bad value here only records the error; the wave is still computed, and SynthesizeSample
  // discards it.
  const long max_harmonic = p.Whole("harmonics", 1, 256);
  auto harmonic_amp = [&](long n) {
    if (shape == "saw") return 1.0 / static_cast<double>(n);
    if (shape == "square") return n % 2 ? 1.0 / static_cast<double>(n) : 0.0;
    // This is sin(pi * n * duty) / n. A duty of 0.5 gives 1, 0, -1/3, ...: the square's harmonics
    // with alternating signs.
    return SinTurn(static_cast<double>(n) * p["duty"] / 2.0) / static_cast<double>(n);
  };
  // A harmonic is kept while it stays below `limit` cycles per sample, so it
  // still lies below the output's half rate when the note is played higher.
  std::vector<std::vector<double>> amp(voices.size());
  for (size_t v = 0; v < voices.size(); ++v) {
    for (long n = 1; n <= max_harmonic; ++n) {
      // With limit 0.3 and loop 256 the bound is 76.8, so a voice of 8 periods keeps 9 harmonics
      // (72) and drops the tenth (80). Products grow with n, so the first one over ends the
      // search.
      if (static_cast<double>(n * voices[v].periods) > p["limit"] * static_cast<double>(loop)) break;
      amp[v].push_back(harmonic_amp(n));
    }
  }

  const size_t length = static_cast<size_t>(attack + loop);
  std::vector<double> s(length);
  std::vector<std::vector<double>> weight(voices.size());
  double env = 1.0;
  for (size_t i = 0; i < length; ++i) {
    const long te = std::min(static_cast<long>(i), attack);  // the envelope holds still in the loop
    // Envelope and weights are updated up to the first loop sample and then frozen, so the loop
    // repeats at a steady level and timbre.
    if (i == 0 || static_cast<long>(i) <= attack) {
      const double t = static_cast<double>(te);
      // Brightness moves from bright0 to bright1. Here t counts samples, so brighttime, rise and
      // decay are in samples, unlike the drums' seconds.
      const double bright = p["bright1"] + (p["bright0"] - p["bright1"]) * ExpOf(-t / p["brighttime"]);
      const double rise = attack == 0 || p["rise"] <= 0 ? 1.0 : std::min(1.0, t / p["rise"]);
      env = rise * (p["sustain"] + (1.0 - p["sustain"]) * ExpOf(-t / p["decay"]));
      if (attack == 0) env = 1.0;
      for (size_t v = 0; v < voices.size(); ++v) {
        weight[v].resize(amp[v].size());
        for (size_t k = 0; k < amp[v].size(); ++k) {
          // bright is a harmonic number: the harmonic equal to it is halved, and one at twice that
          // number is cut to 1/17.
          const double r = static_cast<double>(k + 1) / bright;
          weight[v][k] = amp[v][k] / (1.0 + r * r * r * r);
        }
      }
    }
    double x = 0;
    for (size_t v = 0; v < voices.size(); ++v) {
      // The phase is an exact integer taken modulo loop, so no rounding error builds up and sample
      // i + loop reads the same entries as sample i. 64 bits keep the product from wrapping before
      // the modulo.
      const uint64_t base = static_cast<uint64_t>(voices[v].periods) * (i + static_cast<uint64_t>(voices[v].shift));
      double sum = 0;
      for (size_t k = 0; k < weight[v].size(); ++k) {
        sum += weight[v][k] * sine[(base * (k + 1)) % static_cast<uint64_t>(loop)];
      }
      x += voices[v].gain * sum;
    }
    s[i] = env * x;
  }
  return s;
}

// Scales the sound so that its largest magnitude is `peak` and rounds it to 8 bits.
std::vector<int8_t> ToBytes(const std::vector<double>& s, double peak) {
  double largest = 0;
  for (double x : s) largest = std::max(largest, std::fabs(x));
  // Silence has no largest value to divide by, so its scale is 0 and the output is all zeros.
  const double scale = largest > 0 ? peak / largest : 0;
  std::vector<int8_t> out(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Rounds to the nearest step. With peak 124 and a largest value of 0.8 the scale is 155, so
    // -0.4 becomes -62.
    const double v = std::floor(s[i] * scale + 0.5);
    out[i] = static_cast<int8_t>(std::max(-128.0, std::min(127.0, v)));
  }
  return out;
}

}  // namespace

// Folds any angle, negative ones included, into the first quarter turn: 0.9 becomes 0.4 with sign
// -1, then 0.1, giving -0.588.
double SinTurn(double turns) {
  double f = turns - std::floor(turns);  // [0, 1)
  double sign = 1;
  if (f >= 0.5) {
    f -= 0.5;
    sign = -1;
  }
  if (f > 0.25) f = 0.5 - f;       // sin is symmetric about a quarter turn
  const double a = 2.0 * kPi * f;  // [0, pi/2]
  // Above pi/4 the cosine of the complement is used, which keeps both series within the short
  // range they are accurate for.
  return sign * (a <= kPi / 4 ? SinSeries(a) : CosSeries(kPi / 2 - a));
}

double ExpOf(double x) {
  if (x < -700) return 0;
  // Splits x into k * ln2 + r, so that the series sees only a small r and ldexp applies 2^k
  // exactly. For x = 1, k is 1 and r is 0.307; the sum 1.359 doubled is 2.718.
  const double k = std::floor(x / kLn2 + 0.5);
  const double r = x - k * kLn2;  // |r| <= ln2 / 2
  double term = 1, sum = 1;
  for (int n = 1; n <= 14; ++n) {
    term *= r / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

SynthResult SynthesizeSample(const Instrument& ins) {
  SynthResult result;
  std::vector<double> wave;
  uint32_t loop_start = 0, loop_length = 0;
  // Created in the branch that knows the defaults, but kept out here because the common checks
  // after the branches need it too.
  std::unique_ptr<Params> params;
  if (ins.synth == "kick") {
    params =
        std::make_unique<Params>(ins, std::initializer_list<std::pair<const char*, double>>{{"rate", 16574},
                                                                                            {"length", 0.28},
                                                                                            {"f0", 160},
                                                                                            {"f1", 45},
                                                                                            {"sweep", 0.035},
                                                                                            {"decay", 0.12},
                                                                                            {"click", 0.3},
                                                                                            {"drive", 1.5},
                                                                                            {"seed", 1}});
    if (params->error.empty()) wave = Kick(*params);
  } else if (ins.synth == "snare") {
    params = std::make_unique<Params>(ins, std::initializer_list<std::pair<const char*, double>>{{"rate", 16574},
                                                                                                 {"length", 0.25},
                                                                                                 {"tone", 185},
                                                                                                 {"tonedecay", 0.05},
                                                                                                 {"noise", 0.7},
                                                                                                 {"noisedecay", 0.09},
                                                                                                 {"hp", 900},
                                                                                                 {"lp", 7000},
                                                                                                 {"drive", 1.2},
                                                                                                 {"seed", 2}});
    if (params->error.empty()) wave = Snare(*params);
  } else if (ins.synth == "cymbal") {
    params = std::make_unique<Params>(ins, std::initializer_list<std::pair<const char*, double>>{{"rate", 27928},
                                                                                                 {"length", 0.07},
                                                                                                 {"decay", 0.025},
                                                                                                 {"metal", 0.5},
                                                                                                 {"pitch", 1},
                                                                                                 {"hp", 6500},
                                                                                                 {"lp", 13000},
                                                                                                 {"kick", 0},
                                                                                                 {"seed", 3}});
    if (params->error.empty()) wave = Cymbal(*params);
  } else if (ins.synth == "tone") {
    params = std::make_unique<Params>(
        ins,
        std::initializer_list<std::pair<const char*, double>>{{"cycle", 32},
                                                              {"loop", 256},
                                                              {"attack", 0},
                                                              {"rise", 0},
                                                              {"decay", 1000},
                                                              {"sustain", 1},
                                                              {"duty", 0.5},
                                                              {"harmonics", 16},
                                                              {"bright0", 16},
                                                              {"bright1", 16},
                                                              {"brighttime", 1000},
                                                              {"unison", 1},
                                                              {"detune", 1},
                                                              {"octave", 0},
                                                              {"third", 0.8},
                                                              {"fifth", 0.8},
                                                              {"limit", 0.3},
                                                              {"seed", 4}},
        std::initializer_list<std::pair<const char*, const char*>>{{"shape", "saw"}, {"chord", "none"}});
    if (params->error.empty()) {
      wave = Tone(*params);
      // The loop starts where the attack ends and runs to the end of the data; attack 512 and loop
      // 256 give start 512 and length 256 in 768 samples. Both count samples, and the drums leave
      // them at 0.
      loop_start = static_cast<uint32_t>((*params)["attack"]);
      loop_length = static_cast<uint32_t>((*params)["loop"]);
    }
  } else {
    result.error = "instrument " + ins.name + " (line " + std::to_string(ins.line) + "): unknown synth '" + ins.synth +
                   "' (kick, snare, cymbal, tone)";
    return result;
  }
  Params& p = *params;
  const long volume = p.Whole("volume", 0, 64);
  const long finetune = p.Whole("finetune", 0, 15);
  if (p["peak"] < 1 || p["peak"] > 127) p.Fail("peak must be 1..127");
  // Drum lengths come out even, so the shortest non-empty one is 2; a length that rounds to 0
  // samples is caught here.
  if (p.error.empty() && (wave.empty() || wave.size() > 65534)) p.Fail("the sound must be 2..65534 samples long");
  if (!p.error.empty()) {
    result.error = p.error;
    return result;
  }
  result.sample.name = ins.name;
  result.sample.data = ToBytes(wave, p["peak"]);
  result.sample.volume = static_cast<uint8_t>(volume);
  result.sample.finetune = static_cast<uint8_t>(finetune);
  result.sample.loop_start = loop_start;
  result.sample.loop_length = loop_length;
  result.ok = true;
  return result;
}

}  // namespace modcompose
