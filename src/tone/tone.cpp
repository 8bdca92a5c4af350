#include "tone/tone.h"

#include <cmath>

#include "core/source_palette.h"

namespace rastrel {
namespace {

std::array<uint8_t, 256> table{};
bool table_is_identity = false;
bool table_is_reversed = false;

// x^y in extended precision. Whole exponents are multiplied out by repeated
// squaring, so that gamma 1.0 is exactly the identity and gamma 0.5 is x*x
// rounded once; anything else goes through powl.
long double extended_pow(long double x, double y) {
  if (y >= 1.0 && y <= 1024.0 && y == std::floor(y)) {
    long double result = 1.0L;
    long double base = x;
    for (auto n = static_cast<unsigned>(y); n != 0; n >>= 1) {
      if (n & 1u) result *= base;
      base *= base;
    }
    return result;
  }
  if (x == 0.0L && y > 0.0) return 0.0L;
  return powl(x, static_cast<long double>(y));
}

// (n + 50) / 100 as a multiply and a shift, which vectorises; exact for
// every numerator that luminance can form.
constexpr uint32_t divide_by_100(uint32_t n) { return ((n + 50) * 5243u) >> 19; }

constexpr bool divide_by_100_is_exact() {
  for (uint32_t n = 0; n <= 255 * 100; ++n)
    if (divide_by_100(n) != (n + 50) / 100) return false;
  return true;
}
static_assert(divide_by_100_is_exact());

} // namespace

// Built twice, the AVX2 build chosen at load time where the processor has
// it: only with its wider shuffles does the compiler vectorise the gather of
// packed triples.
__attribute__((target_clones("avx2", "default"))) void luminance_row(const uint8_t* __restrict rgb,
                                                                      uint8_t* __restrict gray, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    const uint8_t* p = rgb + 3 * x;
    gray[x] = static_cast<uint8_t>(divide_by_100(30u * p[0] + 59u * p[1] + 11u * p[2]));
  }
}

void build_tone_table(float gamma, int maxval, bool reverse) {
  table_is_reversed = reverse;
  // Each quotient is rounded to double before use, the rest stays extended.
  const double y = static_cast<double>(1.0L / static_cast<long double>(gamma));
  for (int i = 0; i <= maxval && i < 256; ++i) {
    const double x = static_cast<double>(static_cast<long double>(i) / static_cast<long double>(maxval));
    const long double t = extended_pow(x, y) * 255.0f + 0.5f;
    int v = 0;
    if (t >= 255.0L)
      v = 255;
    else if (t > 0.0L)
      v = static_cast<int>(t); // truncation toward zero
    table[static_cast<size_t>(i)] = static_cast<uint8_t>(reverse ? 255 - v : v);
  }
  for (int i = maxval; i < 256; ++i) table[static_cast<size_t>(i)] = reverse ? 0 : 255;
  table_is_identity = true;
  for (int i = 0; i < 256; ++i) table_is_identity = table_is_identity && table[static_cast<size_t>(i)] == i;
}

const std::array<uint8_t, 256>& tone_table() { return table; }

bool tone_table_is_identity() { return table_is_identity; }

uint8_t bilevel_level(bool white) { return white != table_is_reversed ? 255 : 0; }

RgbPixel lookup_palette(int index) {
  const RgbPixel entry = source_palette()[index & 0xFF];
  return {table[entry.r], table[entry.g], table[entry.b]};
}

} // namespace rastrel
