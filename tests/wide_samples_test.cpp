// SPDX-License-Identifier: MIT
// The reduction of 16-bit samples to 8 bits, for every maxval from 256 to
// 65535 and every sample up to it, against the quotient kept exactly by
// repeated subtraction; samples above the maxval count as the maxval.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "readers/pnm_reader.h"

using namespace rastrel;

namespace {

TEST(WideSamples, EveryMaxvalEverySample) {
  std::vector<uint8_t> bytes(2 * 65536 + 32);
  std::vector<uint8_t> out(65536 + 16);
  for (uint32_t s = 0; s < 65536; ++s) {
    bytes[2 * s] = static_cast<uint8_t>(s >> 8);
    bytes[2 * s + 1] = static_cast<uint8_t>(s);
  }
  int64_t wrong = 0;
  for (uint32_t m = 256; m <= 65535; ++m) {
    const WideScale w = wide_scale_for(static_cast<int32_t>(m));
    // Every sample up to m, and a few above it (the last one 65535).
    const uint32_t n = m + 1 + 8 < 65536 ? m + 1 + 8 : 65536;
    reduce_wide_samples(bytes.data(), static_cast<int32_t>(n), w, out.data());
    // q and r: (255 s + m / 2) = q m + r, 0 <= r < m, from s = 0 on.
    uint32_t q = 0, r = m / 2;
    for (uint32_t s = 0; s <= m; ++s) {
      wrong += out[s] != q;
      r += 255;
      while (r >= m) {
        r -= m;
        ++q;
      }
    }
    for (uint32_t s = m + 1; s < n; ++s) wrong += out[s] != 255;
    if (wrong != 0) {
      ADD_FAILURE() << "maxval " << m << " reduces samples wrongly";
      return;
    }
    // The single-sample form agrees at the ends and in the middle.
    for (uint32_t s : {0u, m / 3, m / 2, m - 1, m, 65535u}) ASSERT_EQ(reduce_wide(w, s), out[s < n ? s : m]) << m;
  }
}

} // namespace
