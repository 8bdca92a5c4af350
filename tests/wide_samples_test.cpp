// SPDX-License-Identifier: MIT
// The reduction of 16-bit samples to 8 bits against the exact quotient, for
// every maxval from 256 to 65535. The reduction never decreases as the
// sample grows (a product with a positive multiplier, shifted), so it is
// exact for every sample when it is exact on both sides of every step of
// the quotient: the last sample with quotient q - 1 and the first with q,
// for every q, which every maxval checks. Every sample of some maxvals is
// checked as well, through runs of every length of tail.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "readers/pnm_reader.h"

using namespace rastrel;

namespace {

// Samples as the file holds them, two bytes each, most significant first.
std::vector<uint8_t> big_endian(const std::vector<uint32_t>& samples) {
  std::vector<uint8_t> bytes;
  for (uint32_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(s >> 8));
    bytes.push_back(static_cast<uint8_t>(s));
  }
  return bytes;
}

std::vector<uint8_t> reduced(const std::vector<uint32_t>& samples, const WideScale& w) {
  const std::vector<uint8_t> bytes = big_endian(samples);
  std::vector<uint8_t> out(samples.size());
  reduce_wide_samples(bytes.data(), static_cast<int32_t>(samples.size()), w, out.data());
  return out;
}

// The exact value: (255 s + m / 2) / m for s clamped to m.
uint32_t exact(uint32_t s, uint32_t m) { return (255 * (s < m ? s : m) + m / 2) / m; }

TEST(WideSamples, EveryStepOfEveryMaxval) {
  for (uint32_t m = 256; m <= 65535; ++m) {
    const WideScale w = wide_scale_for(static_cast<int32_t>(m));
    // The first sample of quotient q: 255 s + m / 2 >= q m.
    std::vector<uint32_t> samples{0, m, m < 65535 ? m + 1 : m, 65535};
    for (uint32_t q = 1; q <= 255; ++q) {
      const uint32_t first = (q * m - m / 2 + 254) / 255;
      samples.push_back(first - 1);
      samples.push_back(first);
    }
    const std::vector<uint8_t> out = reduced(samples, w);
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_EQ(out[i], exact(samples[i], m)) << "maxval " << m << ", sample " << samples[i];
      ASSERT_EQ(reduce_wide(w, samples[i]), out[i]) << "maxval " << m << ", sample " << samples[i];
    }
  }
}

TEST(WideSamples, EverySampleOfSomeMaxvals) {
  for (uint32_t m : {256u, 257u, 300u, 1000u, 4095u, 32767u, 32768u, 40000u, 65534u, 65535u}) {
    const WideScale w = wide_scale_for(static_cast<int32_t>(m));
    std::vector<uint32_t> samples;
    for (uint32_t s = 0; s <= 65535; ++s) samples.push_back(s);
    const std::vector<uint8_t> out = reduced(samples, w);
    for (uint32_t s = 0; s <= 65535; ++s) ASSERT_EQ(out[s], exact(s, m)) << "maxval " << m << ", sample " << s;
    // Short runs: every length of tail after the whole vectors.
    for (int32_t n = 1; n <= 70; ++n) {
      const std::vector<uint32_t> run(samples.end() - n, samples.end());
      const std::vector<uint8_t> part = reduced(run, w);
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(part[static_cast<size_t>(i)], exact(run[static_cast<size_t>(i)], m));
    }
  }
}

} // namespace
