// Band-limited sample-rate conversion of stereo float frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// A windowed-sinc (Kaiser) resampler with an exact rational clock: output
// frame k is the band-limited input at time k * in_rate / out_rate input
// frames, so n input frames always give ceil(n * out_rate / in_rate) output
// frames and nothing drifts however long it runs. The pass band reaches 90%
// of the lower Nyquist frequency; images and aliases are attenuated by about
// 90 dB. Output lags input by the filter's half width (under 1 ms) until
// Finish().
class StereoResampler {
 public:
  StereoResampler(uint32_t in_rate, uint32_t out_rate);

  uint32_t InRate() const { return in_rate_; }
  uint32_t OutRate() const { return out_rate_; }

  // Takes interleaved input frames and appends the output frames that are
  // complete to *out (interleaved).
  void Put(const float* stereo, size_t frames, std::vector<float>* out);
  // The input has ended (silence after it): appends the rest of the output.
  void Finish(std::vector<float>* out);

 private:
  void Produce(int64_t limit, std::vector<float>* out);

  uint32_t in_rate_, out_rate_;
  int64_t in_step_, out_step_;  // the rates divided by their greatest common divisor
  int half_;                    // taps on each side of the centre
  bool exact_;                  // a row for every phase (else rows to interpolate between)
  int phases_;
  std::vector<float> table_;  // phases_ + 1 rows of 2 * half_ coefficients
  std::vector<float> coefficients_;
  std::vector<float> history_;  // interleaved input from absolute frame first_
  int64_t first_;
  int64_t received_ = 0;  // input frames taken
  int64_t produced_ = 0;  // output frames made
};

}  // namespace host
