// SPDX-License-Identifier: MIT
// Nearest-neighbour sampling: target index i of n shows source index
// i * (s - 1) / (n - 1), truncated; with n = 1 the only index shows 0.
#pragma once

#include <cstdint>

namespace rastrel {

// Steps through the mapping one target index at a time without a division
// per index: `source` is always i * (s - 1) / (n - 1) for the current i.
struct SampleStep {
  int32_t source = 0;    // the source index of the current target index
  int32_t remainder = 0; // i * (s - 1) mod (n - 1)
  int32_t whole = 0;     // (s - 1) / (n - 1)
  int32_t part = 0;      // (s - 1) mod (n - 1)
  int32_t divisor = 1;   // n - 1, or 1 when n is 1
};

inline SampleStep start_sampling(int32_t source_size, int32_t target_size) {
  SampleStep s;
  if (target_size > 1) {
    s.divisor = target_size - 1;
    s.whole = (source_size - 1) / s.divisor;
    s.part = (source_size - 1) % s.divisor;
  }
  return s;
}

inline void next_sample(SampleStep& s) {
  s.source += s.whole;
  s.remainder += s.part;
  if (s.remainder >= s.divisor) {
    s.remainder -= s.divisor;
    ++s.source;
  }
}

// The same mapping for one index, for the rows.
inline int32_t sample_index(int32_t i, int32_t source_size, int32_t target_size) {
  if (target_size <= 1) return 0;
  return i * (source_size - 1) / (target_size - 1);
}

// The columns of one source row: `left` pixels, `width` kept, `right`.
struct RowLayout {
  int32_t left = 0;
  int32_t width = 0;
  int32_t right = 0;
  int32_t target_width = 0;
};

} // namespace rastrel
