// Measures that tell whether two renders of a song sound alike: the same
// pitches (chroma of 100 ms windows) and the same timing (the lag between
// their onset envelopes).
#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numeric>
#include <vector>

namespace modplay::testing {

// In-place radix-2 FFT; the size must be a power of two. (Products are
// written out: std::complex's operator* takes the slow path for infinities.)
inline void Fft(std::vector<std::complex<double>>& a) {
  size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double angle = -2 * M_PI / static_cast<double>(len);
    double sr = std::cos(angle), si = std::sin(angle);
    for (size_t i = 0; i < n; i += len) {
      double wr = 1, wi = 0;
      for (size_t k = 0; k < len / 2; ++k) {
        std::complex<double>& x = a[i + k];
        std::complex<double>& y = a[i + k + len / 2];
        double vr = y.real() * wr - y.imag() * wi, vi = y.real() * wi + y.imag() * wr;
        y = {x.real() - vr, x.imag() - vi};
        x = {x.real() + vr, x.imag() + vi};
        double t = wr * sr - wi * si;
        wi = wr * si + wi * sr;
        wr = t;
      }
    }
  }
}

// Magnitude spectra of Hann-windowed frames of `window` samples every
// `hop` samples, each zero-padded to `fft_size`.
inline std::vector<std::vector<double>> Spectra(const std::vector<float>& mono, size_t window, size_t hop,
                                                size_t fft_size) {
  std::vector<std::vector<double>> out;
  std::vector<double> hann(window);
  for (size_t i = 0; i < window; ++i) hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / window);
  std::vector<std::complex<double>> buf(fft_size);
  for (size_t start = 0; start + window <= mono.size(); start += hop) {
    std::fill(buf.begin(), buf.end(), 0);
    for (size_t i = 0; i < window; ++i) buf[i] = mono[start + i] * hann[i];
    Fft(buf);
    std::vector<double> mag(fft_size / 2);
    for (size_t k = 0; k < mag.size(); ++k) mag[k] = std::abs(buf[k]);
    out.push_back(std::move(mag));
  }
  return out;
}

inline double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0;
  double ma = std::accumulate(a.begin(), a.begin() + n, 0.0) / n;
  double mb = std::accumulate(b.begin(), b.begin() + n, 0.0) / n;
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

struct ChromaFrame {
  std::vector<double> chroma;  // 12 pitch classes
  double energy;
};

// Chroma of 100 ms windows: the spectral energy from 65 Hz to 4 kHz
// folded onto the twelve semitones of the octave.
inline std::vector<ChromaFrame> Chroma(const std::vector<float>& mono, uint32_t rate) {
  size_t window = rate / 10;
  size_t fft = 1;
  while (fft < window) fft <<= 1;
  std::vector<ChromaFrame> out;
  for (const auto& mag : Spectra(mono, window, window, fft)) {
    ChromaFrame f{std::vector<double>(12, 0.0), 0};
    for (size_t k = 1; k < mag.size(); ++k) {
      double hz = static_cast<double>(k) * rate / fft;
      if (hz < 65 || hz > 4000) continue;
      int pc = static_cast<int>(std::lround(12 * std::log2(hz / 440.0))) % 12;
      f.chroma[(pc + 12) % 12] += mag[k] * mag[k];
      f.energy += mag[k] * mag[k];
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Onset strength every 5 ms: the rise of the log magnitude, summed over
// the spectrum up to 6 kHz.
inline std::vector<double> OnsetEnvelope(const std::vector<float>& mono, uint32_t rate) {
  size_t hop = rate / 200;
  auto spectra = Spectra(mono, 512, hop, 512);
  size_t top = std::min<size_t>(spectra.empty() ? 0 : spectra[0].size(), 6000 * 512 / rate);
  std::vector<double> env(spectra.size(), 0.0);
  for (size_t t = 1; t < spectra.size(); ++t)
    for (size_t k = 1; k < top; ++k)
      env[t] += std::max(0.0, std::log(1e-4 + spectra[t][k]) - std::log(1e-4 + spectra[t - 1][k]));
  return env;
}

// What the comparison looks at in one render.
struct SoundFeatures {
  std::vector<ChromaFrame> chroma;
  std::vector<double> onsets;
};

inline SoundFeatures Features(const std::vector<float>& mono, uint32_t rate) {
  return {Chroma(mono, rate), OnsetEnvelope(mono, rate)};
}

// The mean correlation of the chroma of windows that sound in both
// renders (energy above a thousandth of the loudest window of each).
inline double ChromaSimilarity(const SoundFeatures& a, const SoundFeatures& b) {
  const auto &ca = a.chroma, &cb = b.chroma;
  size_t n = std::min(ca.size(), cb.size());
  double max_a = 0, max_b = 0;
  for (size_t i = 0; i < n; ++i) {
    max_a = std::max(max_a, ca[i].energy);
    max_b = std::max(max_b, cb[i].energy);
  }
  double sum = 0;
  int counted = 0;
  for (size_t i = 0; i < n; ++i) {
    if (ca[i].energy < max_a * 1e-3 || cb[i].energy < max_b * 1e-3) continue;
    sum += Correlation(ca[i].chroma, cb[i].chroma);
    ++counted;
  }
  return counted ? sum / counted : 0;
}

// The lag in seconds (b later than a: positive) at which the onset
// envelopes agree best, searched within +-max_lag seconds.
inline double OnsetLag(const SoundFeatures& a, const SoundFeatures& b, double max_lag) {
  const auto &ea = a.onsets, &eb = b.onsets;
  size_t n = std::min(ea.size(), eb.size());
  if (n == 0) return 0;
  double ma = std::accumulate(ea.begin(), ea.begin() + n, 0.0) / n;
  double mb = std::accumulate(eb.begin(), eb.begin() + n, 0.0) / n;
  int max_hops = static_cast<int>(max_lag * 200);
  int best = 0;
  double best_score = -1e300;
  for (int lag = -max_hops; lag <= max_hops; ++lag) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) {
      long j = static_cast<long>(i) + lag;
      if (j < 0 || j >= static_cast<long>(n)) continue;
      s += (ea[i] - ma) * (eb[j] - mb);
    }
    if (s > best_score) {
      best_score = s;
      best = lag;
    }
  }
  return best / 200.0;
}

}  // namespace modplay::testing
