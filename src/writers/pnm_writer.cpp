// SPDX-License-Identifier: MIT
#include "writers/pnm_writer.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/byte_order.h"
#include "core/byte_sink.h"
#include "core/cpu_features.h"

namespace rastrel {
void write_pnm_header(ImageDesc& target) {
  // Only the three raw formats are PNM targets; raw PBM is the default.
  if (target.format == FMT_RAW_PGM) {
    target.pixel_class = CLASS_GRAY;
    put_format("P5\n");
  } else if (target.format == FMT_RAW_PPM) {
    target.pixel_class = CLASS_RGB;
    put_format("P6\n");
  } else {
    target.pixel_class = CLASS_BILEVEL;
    put_format("P4\n");
  }
  put_format("%d %d\n", target.width, target.height);
  if (target.pixel_class == CLASS_BILEVEL) {
    target.maxval = 1;
  } else {
    target.maxval = 255;
    put_format("%d\n", 255);
  }
}

namespace {

// Eight values to one PBM byte: bit 7 - i is set when value i is below 128.
// The top bit of each inverted value is gathered by one multiplication, each
// bit landing in its own place of the top byte.
uint8_t pack_eight(const uint8_t* values) {
  const uint64_t w = load_le64(values); // value i in byte i
  uint64_t black = (~w >> 7) & 0x0101010101010101u;
  return static_cast<uint8_t>((black * 0x8040201008040201u) >> 56);
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen values to two PBM bytes a round, for n values, a multiple of 16:
// the bytes of each half in reverse order, so that the gathered top bits
// (inverted: set below 128) come out most significant first.
__attribute__((target("ssse3"))) void pack_sixteens(const uint8_t* values, int32_t n, uint8_t* packed) {
  const __m128i reverse = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  for (int32_t x = 0; x < n; x += 16, packed += 2) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + x));
    const auto black = static_cast<uint32_t>(~_mm_movemask_epi8(_mm_shuffle_epi8(v, reverse)));
    packed[0] = static_cast<uint8_t>(black);
    packed[1] = static_cast<uint8_t>(black >> 8);
  }
}
#else
void pack_sixteens(const uint8_t*, int32_t, uint8_t*) {}
#endif

// The whole bytes of n values (a multiple of 8) into `packed`: sixteen
// values a round with SSSE3 where the processor has it, the rest (and every
// byte elsewhere) eight at a time.
void pack_whole_bytes(const uint8_t* values, int32_t n, uint8_t* packed) {
  int32_t x = 0;
  if (cpu_has_ssse3()) {
    x = n - n % 16;
    pack_sixteens(values, x, packed);
  }
  for (; x < n; x += 8) packed[x / 8] = pack_eight(values + x);
}

} // namespace

void put_pbm_row(const uint8_t* values, int32_t width) {
  // Whole bytes are packed into a local run first, then written together.
  constexpr int32_t run = 4096;
  uint8_t packed[run];
  const int32_t whole = width - width % 8;
  for (int32_t x = 0; x < whole; x += 8 * run) {
    const int32_t n = whole - x < 8 * run ? whole - x : 8 * run;
    pack_whole_bytes(values + x, n, packed);
    put_bytes(packed, n / 8);
  }
  if (whole < width) {
    // The last pixels go to the top of the byte; the bits below are 0.
    unsigned byte = 0;
    for (int32_t i = 0; i < 8; ++i) byte = (byte << 1) | (whole + i < width && values[whole + i] < 128 ? 1u : 0u);
    put8(static_cast<uint8_t>(byte));
  }
}

} // namespace rastrel
