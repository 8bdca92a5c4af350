// SPDX-License-Identifier: MIT
// For the error-diffusion chains that run rows side by side in the lanes of
// AVX2 vectors, eight 32-bit lanes a vector: whether they run, and the
// turn of eight rows of eight values into eight columns.
#pragma once

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(RASTREL_NO_FUNCTION_CLONES)
#include <immintrin.h>

#include "core/cpu_features.h"

namespace rastrel {

#define RASTREL_LANES 1

// Whether the processor runs the lanes' builds.
inline bool takes_lanes() { return cpu_has_avx2(); }

// Eight rows of eight 32-bit values at `from` (rows `from_stride` apart)
// into eight columns at `to` (rows `to_stride` apart): row k becomes
// column k.
__attribute__((target("avx2"))) inline void transpose_eight(const int32_t* from, int from_stride, int32_t* to,
                                                            int to_stride) {
  __m256 r[8];
  for (int k = 0; k < 8; ++k)
    r[k] = _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(from + k * from_stride)));
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  const __m256 c[8] = {_mm256_permute2f128_ps(u0, u4, 0x20), _mm256_permute2f128_ps(u1, u5, 0x20),
                       _mm256_permute2f128_ps(u2, u6, 0x20), _mm256_permute2f128_ps(u3, u7, 0x20),
                       _mm256_permute2f128_ps(u0, u4, 0x31), _mm256_permute2f128_ps(u1, u5, 0x31),
                       _mm256_permute2f128_ps(u2, u6, 0x31), _mm256_permute2f128_ps(u3, u7, 0x31)};
  for (int k = 0; k < 8; ++k)
    _mm256_store_si256(reinterpret_cast<__m256i*>(to + k * to_stride), _mm256_castps_si256(c[k]));
}

// n / 16 in each lane, truncated toward zero: the sign of n times |n| / 16.
__attribute__((target("avx2"))) inline __m256i sixteenth_of(__m256i n) {
  return _mm256_sign_epi32(_mm256_srli_epi32(_mm256_abs_epi32(n), 4), n);
}

// 7 x v in each lane.
__attribute__((target("avx2"))) inline __m256i seven_times(__m256i v) {
  return _mm256_sub_epi32(_mm256_slli_epi32(v, 3), v);
}

} // namespace rastrel

#else

namespace rastrel {
inline bool takes_lanes() { return false; }
} // namespace rastrel

#endif
