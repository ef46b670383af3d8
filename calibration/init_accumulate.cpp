// Accumulation of one counted image (see init_accumulate.hpp). The pixel
// rule is written once for one pixel; where the processor has SSE2 (every
// x86-64 processor) four pixels go at a time through the same operations
// in the same precision: the dark-subtracted value is formed exactly in
// double precision (two 32-bit integers) and rounded once to single
// precision, as the conversion of the 64-bit difference is; the choices of
// the rule are masks instead of branches (a pixel near the dark current
// takes either branch at random); the four partial sums of A are the four
// lanes of two double vectors.
#include "calibration/init_accumulate.hpp"

#include "calibration/init_running_sum.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zirp {
namespace {

constexpr int8_t kMostInvalid = 127;

// The rule for pixel i.
inline void accumulate_one(const int32_t* code, const int32_t* dark, float* bkg, int8_t* I1BKG,
                           size_t i, int32_t m, float s, float f) {
  const int32_t c = code[i];
  if (c >= 0) {
    const float d = static_cast<float>(int64_t{c} - dark[i]) * s;
    if (d >= 0.0f) bkg[i] = add_to_running_sum(bkg[i], d, m);
  } else if (c == kKeepsMean || c == kKeepsMeanBelow) {
    bkg[i] = keep_running_mean(bkg[i], f);
    if (c == kKeepsMeanBelow && I1BKG[i] < kMostInvalid) ++I1BKG[i];
  }
}

#if defined(__SSE2__)
// mask ? a : b
inline __m128 select(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The 64-bit sign extensions of the low and high two lanes.
inline void widen(__m128i v, __m128i& lo, __m128i& hi) {
  const __m128i sign = _mm_srai_epi32(v, 31);
  lo = _mm_unpacklo_epi32(v, sign);
  hi = _mm_unpackhi_epi32(v, sign);
}

// Pixels [0, n - n mod 4) four at a time; returns the number done.
template <bool kSums>
size_t accumulate_vectors(const int32_t* code, const int32_t* next, const int32_t* dark,
                          float* bkg, int8_t* I1BKG, size_t n, int32_t m, float s, float f,
                          ScaleSums* sums) {
  const __m128 sv = _mm_set1_ps(s), fv = _mm_set1_ps(f);
  const __m128 first = _mm_set1_ps(static_cast<float>(m + 1));
  const __m128 none = _mm_set1_ps(kNoValueYet), zero = _mm_setzero_ps();
  const __m128i keeps = _mm_set1_epi32(kKeepsMean), below = _mm_set1_epi32(kKeepsMeanBelow);
  __m128d a01 = _mm_setzero_pd(), a23 = _mm_setzero_pd();
  __m128i B = _mm_setzero_si128(), count = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code + i));
    const __m128i dk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dark + i));
    const __m128 b = _mm_loadu_ps(bkg + i);
    const __m128d e01 = _mm_sub_pd(_mm_cvtepi32_pd(c), _mm_cvtepi32_pd(dk));
    const __m128d e23 = _mm_sub_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(c, 0xEE)),
                                   _mm_cvtepi32_pd(_mm_shuffle_epi32(dk, 0xEE)));
    const __m128 d = _mm_mul_ps(_mm_movelh_ps(_mm_cvtpd_ps(e01), _mm_cvtpd_ps(e23)), sv);
    const __m128 added = select(_mm_cmpeq_ps(b, none), _mm_mul_ps(first, d),
                                select(_mm_cmpgt_ps(b, none), _mm_add_ps(b, d), b));
    const __m128 kept = select(_mm_cmpgt_ps(b, zero), _mm_mul_ps(b, fv), b);
    const __m128 adds =
        _mm_and_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(c, keeps)), _mm_cmpge_ps(d, zero));
    const __m128i is_below = _mm_cmpeq_epi32(c, below);
    const __m128 keep = _mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(c, keeps), is_below));
    const __m128 nb = select(adds, added, select(keep, kept, b));
    _mm_storeu_ps(bkg + i, nb);
    if (_mm_movemask_epi8(is_below) != 0) {
      for (size_t k = i; k < i + 4; ++k)
        if (code[k] == kKeepsMeanBelow && I1BKG[k] < kMostInvalid) ++I1BKG[k];
    }
    if constexpr (kSums) {
      const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + i));
      const __m128 use =
          _mm_and_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(c2, keeps)), _mm_cmpge_ps(nb, zero));
      const __m128 used = _mm_and_ps(use, nb);
      a01 = _mm_add_pd(a01, _mm_cvtps_pd(used));
      a23 = _mm_add_pd(a23, _mm_cvtps_pd(_mm_movehl_ps(used, used)));
      __m128i c_lo, c_hi, d_lo, d_hi, u_lo, u_hi;
      widen(c2, c_lo, c_hi);
      widen(dk, d_lo, d_hi);
      widen(_mm_castps_si128(use), u_lo, u_hi);
      B = _mm_add_epi64(B, _mm_add_epi64(_mm_and_si128(_mm_sub_epi64(c_lo, d_lo), u_lo),
                                         _mm_and_si128(_mm_sub_epi64(c_hi, d_hi), u_hi)));
      count = _mm_sub_epi32(count, _mm_castps_si128(use));
    }
  }
  if constexpr (kSums) {
    alignas(16) double A[4];
    alignas(16) int64_t b2[2];
    alignas(16) int32_t c4[4];
    _mm_store_pd(A, a01);
    _mm_store_pd(A + 2, a23);
    _mm_store_si128(reinterpret_cast<__m128i*>(b2), B);
    _mm_store_si128(reinterpret_cast<__m128i*>(c4), count);
    sums->A = {A[0], A[1], A[2], A[3]};
    sums->B = b2[0] + b2[1];
    sums->count = int64_t{c4[0]} + c4[1] + c4[2] + c4[3];
  }
  return i;
}
#endif

}  // namespace

void ScaleSums::add(const int32_t* code, const int32_t* dark, const float* bkg, size_t n) {
  auto one = [&](size_t i, double& a) {
    const bool use = code[i] >= 0 && bkg[i] >= 0.0f;
    a += use ? static_cast<double>(bkg[i]) : 0.0;
    B += use ? int64_t{code[i]} - dark[i] : 0;
    count += use;
  };
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (size_t k = 0; k < 4; ++k) one(i + k, A[k]);
  for (; i < n; ++i) one(i, A[0]);
}

float scale_of(std::span<const ScaleSums> blocks, int32_t n, int64_t& count) {
  double a = 0.0;
  int64_t B = 0;
  count = 0;
  for (const ScaleSums& s : blocks) {
    a += (s.A[0] + s.A[1]) + (s.A[2] + s.A[3]);
    B += s.B;
    count += s.count;
  }
  if (n < 1 || !(a > 0.0) || B <= 0) return 1.0f;
  return static_cast<float>(a / (n * static_cast<double>(B)));
}

void accumulate(const int32_t* code, const int32_t* next, const int32_t* dark, float* bkg,
                int8_t* I1BKG, size_t n, int32_t m, float s, float f, ScaleSums* sums) {
  size_t done = 0;
#if defined(__SSE2__)
  done = next != nullptr
             ? accumulate_vectors<true>(code, next, dark, bkg, I1BKG, n, m, s, f, sums)
             : accumulate_vectors<false>(code, next, dark, bkg, I1BKG, n, m, s, f, sums);
#endif
  for (size_t i = done; i < n; ++i) accumulate_one(code, dark, bkg, I1BKG, i, m, s, f);
  // The pixels not summed four at a time (fewer than four, which go into
  // the first partial sum, after the others; or all of them).
  if (next != nullptr) sums->add(next + done, dark + done, bkg + done, n - done);
}

void count_invalid(const int32_t* code, int8_t* I1BKG, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (code[i] == kKeepsMeanBelow && I1BKG[i] < kMostInvalid) ++I1BKG[i];
}

float mean_counts(int64_t sum, int64_t number) {
  return static_cast<float>(number > 1 ? static_cast<double>(sum) / static_cast<double>(number)
                                       : static_cast<double>(sum));
}

}  // namespace zirp
