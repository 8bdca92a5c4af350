// SPDX-License-Identifier: MIT
#include "tone/tone.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/byte_order.h"
#include "core/cpu_features.h"
#include "core/source_palette.h"

namespace rastrel {
namespace {

std::array<uint8_t, 256> table{};
bool table_is_identity = false;
bool table_is_reversed = false;
bool table_is_reversal = false; // every v to 255 - v
// The settings the table was built by, for wide_tone_values.
float table_gamma = 1.0f;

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

#if defined(__x86_64__) || defined(__i386__)
// Byte order that spreads four packed triples (12 bytes) to four groups of
// R, G, B, 0, and the weights of those groups: one multiply-add of bytes
// then gives 30 R + 59 G and 11 B side by side, a second one their sum.
alignas(16) constexpr int8_t spread_triples[16] = {0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1};
alignas(16) constexpr int8_t luma_weights[16] = {30, 59, 11, 0, 30, 59, 11, 0, 30, 59, 11, 0, 30, 59, 11, 0};

// 30 R + 59 G + 11 B of the four triples at the start of `window`, as four
// 32-bit sums.
__attribute__((target("ssse3"))) inline __m128i weigh_four(__m128i window) {
  const __m128i spread = _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i*>(spread_triples)));
  const __m128i pairs = _mm_maddubs_epi16(spread, _mm_load_si128(reinterpret_cast<const __m128i*>(luma_weights)));
  return _mm_madd_epi16(pairs, _mm_set1_epi16(1));
}

// Luminance of 16 pixels a round, for a multiple of 16: the same
// arithmetic as divide_by_100 (a product's high half is the product shifted
// right by 16, then by 3 more).
__attribute__((target("ssse3"))) void luminance_sixteens(const uint8_t* rgb, uint8_t* gray, int32_t n) {
  for (int32_t x = 0; x < n; x += 16) {
    const auto* p = reinterpret_cast<const __m128i*>(rgb + 3 * x);
    const __m128i a = _mm_loadu_si128(p);
    const __m128i b = _mm_loadu_si128(p + 1);
    const __m128i c = _mm_loadu_si128(p + 2);
    // Pixels 0..3, 4..7, 8..11 and 12..15 each at the start of a window.
    const __m128i low = _mm_packs_epi32(weigh_four(a), weigh_four(_mm_alignr_epi8(b, a, 12)));
    const __m128i high = _mm_packs_epi32(weigh_four(_mm_alignr_epi8(c, b, 8)), weigh_four(_mm_srli_si128(c, 4)));
    const __m128i half = _mm_set1_epi16(50);
    const __m128i reciprocal = _mm_set1_epi16(5243);
    const __m128i low_gray = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(low, half), reciprocal), 3);
    const __m128i high_gray = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(high, half), reciprocal), 3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(gray + x), _mm_packus_epi16(low_gray, high_gray));
  }
}
// The table over n samples (a multiple of 32), 32 a round: each of the
// table's sixteen rows of sixteen entries is a byte shuffle by the low half
// of each sample. A sample whose high half is not the row's gives a
// shuffle index with its top bit set (its high half, XORed with the row's,
// is then above 0, and adding 0x70 with saturation sets the top bit), so
// the shuffle gives 0 for it, and the sixteen results OR together.
__attribute__((target("avx2"))) void tone_thirty_twos(const uint8_t* in, uint8_t* out, int32_t n, const uint8_t* t) {
  __m256i rows[16];
  for (int k = 0; k < 16; ++k)
    rows[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * k)));
  const __m256i top = _mm256_set1_epi8(0x70);
  for (int32_t x = 0; x < n; x += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
    __m256i toned = _mm256_setzero_si256();
    for (int k = 0; k < 16; ++k) {
      const __m256i index = _mm256_adds_epu8(_mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(16 * k))), top);
      toned = _mm256_or_si256(toned, _mm256_shuffle_epi8(rows[k], index));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), toned);
  }
}
#else
void luminance_sixteens(const uint8_t*, uint8_t*, int32_t) {}
void tone_thirty_twos(const uint8_t*, uint8_t*, int32_t, const uint8_t*) {}
#endif

} // namespace

// Sixteen pixels at a time with SSSE3 where the processor has it, the rest
// (and every pixel elsewhere) one at a time.
void luminance_row(const uint8_t* rgb, uint8_t* gray, int32_t n) {
  int32_t x = 0;
  if (cpu_has_ssse3()) {
    x = n - n % 16;
    luminance_sixteens(rgb, gray, x);
  }
  for (; x < n; ++x) {
    const uint8_t* p = rgb + 3 * x;
    gray[x] = static_cast<uint8_t>(divide_by_100(30u * p[0] + 59u * p[1] + 11u * p[2]));
  }
}

// The exponent of a gamma: its reciprocal, rounded to double.
double gamma_exponent(float gamma) { return static_cast<double>(1.0L / static_cast<long double>(gamma)); }

void build_tone_table(float gamma, int maxval, bool reverse) {
  table_is_reversed = reverse;
  table_gamma = gamma;
  // Each quotient is rounded to double before use, the rest stays extended.
  const double y = gamma_exponent(gamma);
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
  table_is_reversal = true;
  for (int i = 0; i < 256; ++i) {
    table_is_identity = table_is_identity && table[static_cast<size_t>(i)] == i;
    table_is_reversal = table_is_reversal && table[static_cast<size_t>(i)] == 255 - i;
  }
}

void tone_samples(const uint8_t* in, uint8_t* out, int32_t n) {
  if (table_is_reversal) {
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(255 - in[i]);
    return;
  }
  // 32 samples a round with AVX2 where the processor has it; the rest (and
  // every sample elsewhere) eight a round: one load and one store of a
  // word, the lookups between them.
  const uint8_t* t = table.data();
  int32_t i = 0;
  if (cpu_has_avx2()) {
    i = n - n % 32;
    tone_thirty_twos(in, out, i, t);
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    uint64_t r = 0;
    for (int k = 0; k < 8; ++k) r |= uint64_t{t[(w >> (8 * k)) & 0xFF]} << (8 * k);
    std::memcpy(out + i, &r, 8);
  }
  for (; i < n; ++i) out[i] = t[in[i]];
}

void wide_tone_values(int32_t maxval, bool linear, int32_t full, uint16_t* out) {
  const bool reverse = table_is_reversed;
  if (table_gamma == 1.0f && !linear) {
    for (int32_t s = 0; s <= maxval; ++s) {
      const auto v = static_cast<int32_t>((int64_t{s} * full + maxval / 2) / maxval);
      out[s] = static_cast<uint16_t>(reverse ? full - v : v);
    }
    return;
  }
  // In double, by the C library's pow: 65536 entries take well under a
  // millisecond, where extended precision would take tens.
  const double y = gamma_exponent(table_gamma);
  for (int32_t s = 0; s <= maxval; ++s) {
    const double x = static_cast<double>(s) / static_cast<double>(maxval);
    double c = table_gamma != 1.0f ? std::pow(x, y) : x;
    if (reverse) c = 1.0 - c;
    if (linear) c = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    const double t = c * static_cast<double>(full) + 0.5;
    out[s] = static_cast<uint16_t>(t <= 0.0 ? 0 : t >= static_cast<double>(full) ? full : static_cast<int32_t>(t));
  }
}

const std::array<uint8_t, 256>& tone_table() { return table; }

bool tone_table_is_identity() { return table_is_identity; }

uint8_t bilevel_level(bool white) { return white != table_is_reversed ? 255 : 0; }

namespace {
constexpr std::array<uint16_t, 256> srgb_to_linear = {
    0,     20,    40,    60,    80,    99,    119,   139,   159,   179,   199,   219,   241,   264,   288,   313,
    340,   367,   396,   427,   458,   491,   526,   562,   599,   637,   677,   718,   761,   805,   851,   898,
    947,   997,   1048,  1101,  1156,  1212,  1270,  1330,  1391,  1453,  1517,  1583,  1651,  1720,  1790,  1863,
    1937,  2013,  2090,  2170,  2250,  2333,  2418,  2504,  2592,  2681,  2773,  2866,  2961,  3058,  3157,  3258,
    3360,  3464,  3570,  3678,  3788,  3900,  4014,  4129,  4247,  4366,  4488,  4611,  4736,  4864,  4993,  5124,
    5257,  5392,  5530,  5669,  5810,  5953,  6099,  6246,  6395,  6547,  6700,  6856,  7014,  7174,  7335,  7500,
    7666,  7834,  8004,  8177,  8352,  8528,  8708,  8889,  9072,  9258,  9445,  9635,  9828,  10022, 10219, 10417,
    10619, 10822, 11028, 11235, 11446, 11658, 11873, 12090, 12309, 12530, 12754, 12980, 13209, 13440, 13673, 13909,
    14146, 14387, 14629, 14874, 15122, 15371, 15623, 15878, 16135, 16394, 16656, 16920, 17187, 17456, 17727, 18001,
    18277, 18556, 18837, 19121, 19407, 19696, 19987, 20281, 20577, 20876, 21177, 21481, 21787, 22096, 22407, 22721,
    23038, 23357, 23678, 24002, 24329, 24658, 24990, 25325, 25662, 26001, 26344, 26688, 27036, 27386, 27739, 28094,
    28452, 28813, 29176, 29542, 29911, 30282, 30656, 31033, 31412, 31794, 32179, 32567, 32957, 33350, 33745, 34143,
    34544, 34948, 35355, 35764, 36176, 36591, 37008, 37429, 37852, 38278, 38706, 39138, 39572, 40009, 40449, 40891,
    41337, 41785, 42236, 42690, 43147, 43606, 44069, 44534, 45002, 45473, 45947, 46423, 46903, 47385, 47871, 48359,
    48850, 49344, 49841, 50341, 50844, 51349, 51858, 52369, 52884, 53401, 53921, 54445, 54971, 55500, 56032, 56567,
    57105, 57646, 58190, 58737, 59287, 59840, 60396, 60955, 61517, 62082, 62650, 63221, 63795, 64372, 64952, 65535,

};
} // namespace

const std::array<uint16_t, 256>& linear_levels() { return srgb_to_linear; }

namespace {

// The least level whose midpoint with the next one lies above `linear`.
constexpr uint8_t search_linear(int32_t linear) {
  int lo = 0;
  int hi = 255;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (2 * linear >= int32_t{srgb_to_linear[static_cast<size_t>(mid)]} + srgb_to_linear[static_cast<size_t>(mid) + 1])
      lo = mid + 1;
    else
      hi = mid;
  }
  return static_cast<uint8_t>(lo);
}

// The level of the low end of each step of 16 in linear light: where the
// search of encode_linear starts, at most a few levels below its answer.
constexpr int linear_step_shift = 4;
constexpr std::array<uint8_t, (linear_full_scale >> linear_step_shift) + 1> linear_step_levels = [] {
  std::array<uint8_t, (linear_full_scale >> linear_step_shift) + 1> levels{};
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = search_linear(static_cast<int32_t>(i << linear_step_shift));
  return levels;
}();

// The weighted shares of a luminance of each level's linear value: 30, 59
// and 11 times it.
struct WeightedLinear {
  uint32_t red[256];
  uint32_t green[256];
  uint32_t blue[256];
};
constexpr WeightedLinear weighted_linear = [] {
  WeightedLinear w{};
  for (size_t v = 0; v < 256; ++v) {
    w.red[v] = 30u * srgb_to_linear[v];
    w.green[v] = 59u * srgb_to_linear[v];
    w.blue[v] = 11u * srgb_to_linear[v];
  }
  return w;
}();

} // namespace

uint8_t encode_linear(int32_t linear) {
  if (linear <= 0) return 0;
  if (linear >= linear_full_scale) return 255;
  // The answer rises with `linear`: from the level of its step's low end
  // up to the least level whose midpoint with the next lies above it.
  int level = linear_step_levels[static_cast<size_t>(linear >> linear_step_shift)];
  while (level < 255 &&
         2 * linear >= int32_t{srgb_to_linear[static_cast<size_t>(level)]} + srgb_to_linear[static_cast<size_t>(level) + 1])
    ++level;
  return static_cast<uint8_t>(level);
}

namespace {

// One pixel at a time from column x0: the lookups do not vectorise to
// advantage with AVX2 (gathered, they take longer than one by one).
void luminance_plainly(const uint8_t* rgb, uint16_t* gray, int32_t x0, int32_t n) {
  // A chunk at a time: the weighted sums one pixel after the other (four
  // from one 8-byte and one 4-byte load, the components taken apart by
  // shifts), then their division, which vectorises.
  constexpr int32_t chunk = 256;
  uint32_t sums[chunk];
  const auto sum_of = [](uint64_t r, uint64_t g, uint64_t b) {
    return weighted_linear.red[r] + weighted_linear.green[g] + weighted_linear.blue[b] + 50u;
  };
  for (; x0 < n; x0 += chunk) {
    const int32_t m = n - x0 < chunk ? n - x0 : chunk;
    const uint8_t* p = rgb + 3 * x0;
    int32_t i = 0;
    for (; i + 4 <= m; i += 4) {
      const uint64_t a = load_le64(p + 3 * i);     // R0 G0 B0 R1 G1 B1 R2 G2
      const uint32_t b = load_le32(p + 3 * i + 8); // B2 R3 G3 B3
      sums[i] = sum_of(a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF);
      sums[i + 1] = sum_of((a >> 24) & 0xFF, (a >> 32) & 0xFF, (a >> 40) & 0xFF);
      sums[i + 2] = sum_of((a >> 48) & 0xFF, a >> 56, b & 0xFF);
      sums[i + 3] = sum_of((b >> 8) & 0xFF, (b >> 16) & 0xFF, b >> 24);
    }
    for (; i < m; ++i) sums[i] = sum_of(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    for (i = 0; i < m; ++i) gray[x0 + i] = static_cast<uint16_t>(sums[i] / 100u);
  }
}

void planes_plainly(const uint8_t* rgb, uint16_t* planes, int32_t x, int32_t n) {
  uint16_t* red = planes;
  uint16_t* green = planes + n;
  uint16_t* blue = planes + 2 * n;
  const auto linear = [](uint64_t v) { return srgb_to_linear[v & 0xFF]; };
  // Four pixels a round from one 8-byte and one 4-byte load, the
  // components taken apart by shifts.
  for (; x + 4 <= n; x += 4) {
    const uint64_t a = load_le64(rgb + 3 * x);     // R0 G0 B0 R1 G1 B1 R2 G2
    const uint32_t b = load_le32(rgb + 3 * x + 8); // B2 R3 G3 B3
    const uint64_t c[12] = {a,       a >> 8,  a >> 16, a >> 24, a >> 32, a >> 40,
                            a >> 48, a >> 56, b,       b >> 8,  b >> 16, b >> 24};
    for (int k = 0; k < 4; ++k) {
      red[x + k] = linear(c[3 * k]);
      green[x + k] = linear(c[3 * k + 1]);
      blue[x + k] = linear(c[3 * k + 2]);
    }
  }
  for (; x < n; ++x) {
    const uint8_t* p = rgb + 3 * x;
    red[x] = linear(p[0]);
    green[x] = linear(p[1]);
    blue[x] = linear(p[2]);
  }
}

#if (defined(__x86_64__) || defined(__i386__)) && !defined(RASTREL_NO_FUNCTION_CLONES)
// With AVX-512's byte permutes, 64 levels a round: each byte of the
// table's entries is a lookup in 256 bytes, four registers, two 128-byte
// permutes chosen between by the level's top bit.
#define RASTREL_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The low and the high bytes of the table's entries.
struct TableBytes {
  alignas(64) uint8_t low[256];
  alignas(64) uint8_t high[256];
};
constexpr TableBytes table_bytes = [] {
  TableBytes t{};
  for (size_t v = 0; v < 256; ++v) {
    t.low[v] = static_cast<uint8_t>(srgb_to_linear[v] & 0xFF);
    t.high[v] = static_cast<uint8_t>(srgb_to_linear[v] >> 8);
  }
  return t;
}();

// Where component k of pixel i lies among the bytes of 64 packed triples
// (3i + k, 0..191): as an index into the first two of their three
// registers, into the last two, and whether it lies in the last two.
struct ComponentPlaces {
  alignas(64) uint8_t first[3][64];
  alignas(64) uint8_t last[3][64];
  uint64_t in_last[3];
};
constexpr ComponentPlaces component_places = [] {
  ComponentPlaces c{};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 64; ++i) {
      const int at = 3 * i + k;
      c.first[k][i] = static_cast<uint8_t>(at & 127);
      c.last[k][i] = static_cast<uint8_t>((at - 64) & 127);
      if (at >= 128) c.in_last[k] |= uint64_t{1} << i;
    }
  return c;
}();

struct VbmiTables {
  __m512i low[4];
  __m512i high[4];
};

RASTREL_VBMI inline VbmiTables vbmi_tables() {
  VbmiTables t;
  for (int k = 0; k < 4; ++k) {
    t.low[k] = _mm512_load_si512(table_bytes.low + 64 * k);
    t.high[k] = _mm512_load_si512(table_bytes.high + 64 * k);
  }
  return t;
}

RASTREL_VBMI inline __m512i byte_of(const __m512i* t, __m512i v) {
  const __m512i below = _mm512_permutex2var_epi8(t[0], v, t[1]);
  const __m512i above = _mm512_permutex2var_epi8(t[2], v, t[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), below, above);
}

// The linear values of 64 levels, in order: the first 32 in `first`.
RASTREL_VBMI inline void linear_of_64(const VbmiTables& t, __m512i v, __m512i& first, __m512i& second) {
  const __m512i low = byte_of(t.low, v);
  const __m512i high = byte_of(t.high, v);
  // Within each 128-bit lane: values 0..7 of its sixteen, then 8..15.
  const __m512i a = _mm512_unpacklo_epi8(low, high);
  const __m512i b = _mm512_unpackhi_epi8(low, high);
  first = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), b);
  second = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), b);
}

// Component k of 64 packed triples.
RASTREL_VBMI inline __m512i component_of_64(const __m512i* bytes, int k) {
  const __m512i first = _mm512_load_si512(component_places.first[k]);
  const __m512i last = _mm512_load_si512(component_places.last[k]);
  return _mm512_mask_blend_epi8(component_places.in_last[k], _mm512_permutex2var_epi8(bytes[0], first, bytes[1]),
                                _mm512_permutex2var_epi8(bytes[1], last, bytes[2]));
}

// The linear values of the three components of 64 pixels, 32 a register.
RASTREL_VBMI inline void planes_of_64(const VbmiTables& t, const uint8_t* rgb, __m512i (&linear)[3][2]) {
  const __m512i bytes[3] = {_mm512_loadu_si512(rgb), _mm512_loadu_si512(rgb + 64), _mm512_loadu_si512(rgb + 128)};
  for (int k = 0; k < 3; ++k) linear_of_64(t, component_of_64(bytes, k), linear[k][0], linear[k][1]);
}

// n / 100 in each 32-bit lane, for n below 2^32 / 28: the product with
// ceil(2^37 / 100), shifted right by 37.
RASTREL_VBMI inline __m512i hundredth_of(__m512i n) {
  const __m512i reciprocal = _mm512_set1_epi64(1374389535);
  const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(n, reciprocal), 37);
  const __m512i odd = _mm512_srli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(n, 32), reciprocal), 37);
  return _mm512_mask_blend_epi32(0xAAAA, even, _mm512_slli_epi64(odd, 32));
}

RASTREL_VBMI int32_t levels_in_64s(const uint8_t* levels, uint16_t* linear, int32_t n) {
  const VbmiTables t = vbmi_tables();
  int32_t x = 0;
  for (; x + 64 <= n; x += 64) {
    __m512i first, second;
    linear_of_64(t, _mm512_loadu_si512(levels + x), first, second);
    _mm512_storeu_si512(linear + x, first);
    _mm512_storeu_si512(linear + x + 32, second);
  }
  return x;
}

RASTREL_VBMI int32_t planes_in_64s(const uint8_t* rgb, uint16_t* planes, int32_t n) {
  const VbmiTables t = vbmi_tables();
  int32_t x = 0;
  for (; x + 64 <= n; x += 64) {
    __m512i linear[3][2];
    planes_of_64(t, rgb + 3 * x, linear);
    for (int k = 0; k < 3; ++k) {
      _mm512_storeu_si512(planes + k * n + x, linear[k][0]);
      _mm512_storeu_si512(planes + k * n + x + 32, linear[k][1]);
    }
  }
  return x;
}

RASTREL_VBMI int32_t luminance_in_64s(const uint8_t* rgb, uint16_t* gray, int32_t n) {
  const VbmiTables t = vbmi_tables();
  const __m512i weights[3] = {_mm512_set1_epi32(30), _mm512_set1_epi32(59), _mm512_set1_epi32(11)};
  int32_t x = 0;
  for (; x + 64 <= n; x += 64) {
    __m512i linear[3][2];
    planes_of_64(t, rgb + 3 * x, linear);
    // Sixteen pixels at a time in 32-bit lanes.
    for (int q = 0; q < 4; ++q) {
      __m512i sum = _mm512_set1_epi32(50);
      for (int k = 0; k < 3; ++k) {
        const __m512i& half = linear[k][q / 2];
        const __m256i values = q % 2 == 0 ? _mm512_castsi512_si256(half) : _mm512_extracti64x4_epi64(half, 1);
        sum = _mm512_add_epi32(sum, _mm512_mullo_epi32(_mm512_cvtepu16_epi32(values), weights[k]));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(gray + x + 16 * q), _mm512_cvtepi32_epi16(hundredth_of(sum)));
    }
  }
  return x;
}

bool takes_vbmi() { return cpu_has_avx512_vbmi(); }
#else
int32_t levels_in_64s(const uint8_t*, uint16_t*, int32_t) { return 0; }
int32_t planes_in_64s(const uint8_t*, uint16_t*, int32_t) { return 0; }
int32_t luminance_in_64s(const uint8_t*, uint16_t*, int32_t) { return 0; }
bool takes_vbmi() { return false; }
#endif

} // namespace

void linear_luminance_row(const uint8_t* rgb, uint16_t* gray, int32_t n) {
  luminance_plainly(rgb, gray, takes_vbmi() ? luminance_in_64s(rgb, gray, n) : 0, n);
}

void linear_levels_row(const uint8_t* levels, uint16_t* linear, int32_t n) {
  for (int32_t x = takes_vbmi() ? levels_in_64s(levels, linear, n) : 0; x < n; ++x)
    linear[x] = srgb_to_linear[levels[x]];
}

void linear_planes_row(const uint8_t* rgb, uint16_t* planes, int32_t n) {
  planes_plainly(rgb, planes, takes_vbmi() ? planes_in_64s(rgb, planes, n) : 0, n);
}

RgbPixel lookup_palette(int index) {
  const RgbPixel entry = source_palette()[index & 0xFF];
  return {table[entry.r], table[entry.g], table[entry.b]};
}

} // namespace rastrel
