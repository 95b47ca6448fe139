#include "platform/gf1_play.h"

#include <cstring>

#include "platform/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORB_GF1_AVX2 1
#endif

namespace platform {

namespace {

// The 16-bit data address translation: within each 256 KiB bank a 16-bit
// voice addresses words.
uint32_t WordAddress(uint32_t address) { return (address & 0xC0000) | ((address & 0x1FFFF) << 1); }

// The sample at a position: s0 * 512 + (s1 - s0) * fraction, of the two
// samples about it. 8-bit: that spans +-65536 for +-1.0; 16-bit: the same
// with 32768 for 1.0.
template <bool kWords>
int32_t Interpolated(const uint8_t* memory, uint32_t pos) {
  const uint32_t address = (pos >> 9) & kGf1AddressMask;
  int32_t s0, s1;
  if constexpr (kWords) {
    const uint32_t a0 = WordAddress(address), a1 = WordAddress((address + 1) & kGf1AddressMask);
    s0 = static_cast<int16_t>(memory[a0] | (memory[(a0 + 1) & kGf1AddressMask] << 8));
    s1 = static_cast<int16_t>(memory[a1] | (memory[(a1 + 1) & kGf1AddressMask] << 8));
  } else {
    s0 = static_cast<int8_t>(memory[address]);
    s1 = static_cast<int8_t>(memory[(address + 1) & kGf1AddressMask]);
  }
  return s0 * 512 + (s1 - s0) * static_cast<int32_t>(pos & 511);
}

template <bool kWords>
constexpr float kSampleScale = kWords ? 1.0f / (32768.0f * 512.0f) : 1.0f / 65536.0f;

// One frame at a time: output the interpolated sample at each position,
// then step. Positions wrap as unsigned 32-bit values; only their low 29
// bits address.
template <bool kWords>
uint32_t ScalarRun(const uint8_t* memory, uint32_t pos, uint32_t turn, float* out, int frames, float left,
                   float right) {
  for (int i = 0; i < frames; ++i) {
    const auto s = static_cast<float>(Interpolated<kWords>(memory, pos));
    out[2 * i] += s * left;
    out[2 * i + 1] += s * right;
    pos += turn;
  }
  return pos;
}

#if defined(__SSE2__)
// An 8-bit frame's two bytes as one 16-bit word (s1 above s0), but at the
// last byte of memory, where s1 is the first.
int32_t BytePair(const uint8_t* memory, uint32_t address) {
  if (address == kGf1AddressMask) return static_cast<int32_t>(memory[kGf1AddressMask] | (memory[0] << 8));
  uint16_t w;
  std::memcpy(&w, memory + address, sizeof w);
  return static_cast<int32_t>(w);
}

// Four frames at a time: their samples are fetched one by one, then
// converted, scaled and mixed together, each output with the same float
// operations in the same order as one frame at a time.
template <bool kWords>
uint32_t Sse2Run(const uint8_t* memory, uint32_t pos, uint32_t turn, float* out, int frames, float left, float right) {
  int i = 0;
  const __m128 gains = _mm_setr_ps(left, right, left, right);
  // The four frames' positions, and the step from one four to the next.
  __m128i positions = _mm_add_epi32(
      _mm_set1_epi32(static_cast<int32_t>(pos)),
      _mm_setr_epi32(0, static_cast<int32_t>(turn), static_cast<int32_t>(2 * turn), static_cast<int32_t>(3 * turn)));
  const __m128i four_turns = _mm_set1_epi32(static_cast<int32_t>(4 * turn));
  const __m128i address_mask = _mm_set1_epi32(static_cast<int32_t>(kGf1AddressMask));
  const __m128i fraction_mask = _mm_set1_epi32(511);
  for (; i + 4 <= frames; i += 4) {
    __m128i samples;
    if constexpr (kWords) {
      alignas(16) int32_t s[4];
      for (int32_t& v : s) {
        v = Interpolated<kWords>(memory, pos);
        pos += turn;
      }
      samples = _mm_load_si128(reinterpret_cast<const __m128i*>(s));
    } else {
      // 8-bit: s1 - s0 and the fraction fit 16 bits (the fraction's upper
      // half is 0), so one multiply-add of 16-bit halves gives their product.
      alignas(16) uint32_t a[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(a), _mm_and_si128(_mm_srli_epi32(positions, 9), address_mask));
      const __m128i pairs = _mm_setr_epi32(BytePair(memory, a[0]), BytePair(memory, a[1]), BytePair(memory, a[2]),
                                           BytePair(memory, a[3]));
      const __m128i s0 = _mm_srai_epi32(_mm_slli_epi32(pairs, 24), 24);
      const __m128i s1 = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 24);
      const __m128i fraction = _mm_and_si128(positions, fraction_mask);
      samples = _mm_add_epi32(_mm_slli_epi32(s0, 9), _mm_madd_epi16(_mm_sub_epi32(s1, s0), fraction));
      positions = _mm_add_epi32(positions, four_turns);
      pos += 4 * turn;
    }
    const __m128 f = _mm_cvtepi32_ps(samples);
    float* o = out + 2 * i;
    _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(_mm_unpacklo_ps(f, f), gains)));
    _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(_mm_unpackhi_ps(f, f), gains)));
  }
  return ScalarRun<kWords>(memory, pos, turn, out + 2 * i, frames - i, left, right);
}
#endif

#if ORB_GF1_AVX2
// 8-bit, eight frames at a time. Where the eight frames' bytes lie within
// 16 bytes of memory (steps up to about 1.75 bytes a frame: most notes), one
// load and a byte shuffle fetch all their pairs; elsewhere they are fetched
// one by one. Then as Sse2Run, eight frames wide: the same products and sums.
__attribute__((target("avx2"))) uint32_t Avx2ByteRun(const uint8_t* memory, uint32_t pos, uint32_t turn, float* out,
                                                     int frames, float left, float right) {
  int i = 0;
  const __m256 gains = _mm256_setr_ps(left, right, left, right, left, right, left, right);
  const __m256i lanes =
      _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(turn)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i address_mask = _mm256_set1_epi32(static_cast<int32_t>(kGf1AddressMask));
  const __m256i fraction_mask = _mm256_set1_epi32(511);
  // Added to a pair's offset o (in bytes 0 and 1): the shuffle's picks o,
  // o + 1, none, none.
  const __m256i pair_high = _mm256_set1_epi32(0x80800100);
  const bool down = static_cast<int32_t>(turn) < 0;
  for (; i + 8 <= frames; i += 8) {
    const __m256i positions = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(pos)), lanes);
    const __m256i addresses = _mm256_and_si256(_mm256_srli_epi32(positions, 9), address_mask);
    const uint32_t first = (pos >> 9) & kGf1AddressMask, last = ((pos + 7 * turn) >> 9) & kGf1AddressMask;
    const uint32_t low = down ? last : first;
    const uint32_t span = down ? first - last : last - first;  // wrapped: large
    __m256i pairs;
    if (span <= 14 && low <= kGf1AddressMask + 1 - 16) {
      __m128i bytes;
      std::memcpy(&bytes, memory + low, sizeof bytes);
      const __m256i offsets = _mm256_sub_epi32(addresses, _mm256_set1_epi32(static_cast<int32_t>(low)));
      const __m256i picks = _mm256_add_epi32(_mm256_add_epi32(offsets, _mm256_slli_epi32(offsets, 8)), pair_high);
      pairs = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), picks);
    } else {
      alignas(32) uint32_t a[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(a), addresses);
      pairs = _mm256_setr_epi32(BytePair(memory, a[0]), BytePair(memory, a[1]), BytePair(memory, a[2]),
                                BytePair(memory, a[3]), BytePair(memory, a[4]), BytePair(memory, a[5]),
                                BytePair(memory, a[6]), BytePair(memory, a[7]));
    }
    const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 24), 24);
    const __m256i s1 = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 24);
    const __m256i fraction = _mm256_and_si256(positions, fraction_mask);
    const __m256i samples =
        _mm256_add_epi32(_mm256_slli_epi32(s0, 9), _mm256_madd_epi16(_mm256_sub_epi32(s1, s0), fraction));
    pos += 8 * turn;
    const __m256 f = _mm256_cvtepi32_ps(samples);
    // Within each half: frames 0, 1 | 4, 5 and 2, 3 | 6, 7, each twice.
    const __m256 low_pairs = _mm256_unpacklo_ps(f, f), high_pairs = _mm256_unpackhi_ps(f, f);
    float* o = out + 2 * i;
    const __m256 first_four = _mm256_permute2f128_ps(low_pairs, high_pairs, 0x20);
    const __m256 last_four = _mm256_permute2f128_ps(low_pairs, high_pairs, 0x31);
    _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(first_four, gains)));
    _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_mul_ps(last_four, gains)));
  }
  return ScalarRun<false>(memory, pos, turn, out + 2 * i, frames - i, left, right);
}
#endif

}  // namespace

bool Gf1PlayPathAvailable(Gf1PlayPath path) {
  switch (path) {
    case Gf1PlayPath::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case Gf1PlayPath::kAvx2:
      return HasAvx2();
    default:
      return true;
  }
}

uint32_t Gf1PlayRun(const uint8_t* memory, const Gf1Run& run, float* out, int frames, float left, float right,
                    Gf1PlayPath path) {
  const uint32_t pos = run.position;
  const uint32_t turn = run.backward ? 0u - run.step : run.step;
  if (path == Gf1PlayPath::kBest) path = HasAvx2() ? Gf1PlayPath::kAvx2 : Gf1PlayPath::kSse2;
  if (run.words) {
    left *= kSampleScale<true>;
    right *= kSampleScale<true>;
#if defined(__SSE2__)
    if (path != Gf1PlayPath::kScalar) return Sse2Run<true>(memory, pos, turn, out, frames, left, right);
#endif
    return ScalarRun<true>(memory, pos, turn, out, frames, left, right);
  }
  left *= kSampleScale<false>;
  right *= kSampleScale<false>;
#if ORB_GF1_AVX2
  if (path == Gf1PlayPath::kAvx2 && HasAvx2()) return Avx2ByteRun(memory, pos, turn, out, frames, left, right);
#endif
#if defined(__SSE2__)
  if (path != Gf1PlayPath::kScalar) return Sse2Run<false>(memory, pos, turn, out, frames, left, right);
#endif
  return ScalarRun<false>(memory, pos, turn, out, frames, left, right);
}

}  // namespace platform
