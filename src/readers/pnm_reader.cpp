// SPDX-License-Identifier: MIT
#include "readers/pnm_reader.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/cpu_features.h"
#include "core/error_stream.h"
#include "core/messages.h"
#include "core/services.h"
#include "readers/row_sampler.h"
#include "tone/tone.h"

namespace rastrel {
namespace {

// The maxval the file declares. Above 255 the samples are 16 bits wide and
// are reduced to 8 bits as they are read.
int32_t pnm_file_maxval = 255;
WideScale wide_scale = wide_scale_for(256);

// Samples per pixel in a raw file row: 1 for PGM, 3 for PPM, a PAM's depth
// (its alpha sample included, which is skipped).
int32_t file_channels = 1;

// What a PAM's pixels are, from its tuple type or depth.
PixelClass pam_pixel_class = CLASS_GRAY;

// Numbers saturate here rather than wrap; anything this large is refused or
// clamped by its caller.
constexpr int32_t number_ceiling = 100000000;

// PNM white space: tab, line feed, carriage return, Ctrl-Z and space.
bool is_pnm_space(int c) { return c == '\t' || c == '\n' || c == '\r' || c == 0x1A || c == ' '; }

// A malformed header or number, or a raster that ends before the last pixel
// that the run reads.
[[noreturn]] void data_error() { fail_with_usage(msg::bad_data); }

// Echoes one comment line, from '#' through its line feed, as the bytes the
// file holds.
void echo_comment(ByteSource& src) {
  for (;;) {
    int c = get8(src);
    if (c < 0) data_error(); // the file ended inside the comment
    echo_source_byte(c);
    if (c == '\n') return;
  }
}

// Next header or plain-raster number; echoes comments to the error stream.
// Ends the run with the data message on anything but a number.
int32_t read_pnm_int(ByteSource& src) {
  int c = get8(src);
  for (;;) {
    while (is_pnm_space(c)) c = get8(src);
    if (c != '#') break;
    unget8(src, c); // the echo begins with the '#' itself
    echo_comment(src);
    c = get8(src);
  }
  int32_t value = 0;
  for (; !is_pnm_space(c); c = get8(src)) {
    if (c < '0' || c > '9') data_error(); // the end of the file included
    // Saturates rather than wraps, so no digit run can overflow.
    if (value < number_ceiling) value = value * 10 + (c - '0');
  }
  // The white-space character that ends the number is consumed.
  return value;
}

// A header size: refused above the 16-bit range of the descriptor.
int16_t read_pnm_size(ByteSource& src) {
  int32_t value = read_pnm_int(src);
  if (value > INT16_MAX) data_error();
  return static_cast<int16_t>(value);
}

bool samples_are_bytes() { return pnm_file_maxval <= 255; }

// A 16-bit sample, clamped to the file's maxval and scaled to 0..255.
uint8_t reduce_wide_sample(int32_t s) { return reduce_wide(wide_scale, static_cast<uint32_t>(s)); }

// The file maxval; above 255, the scale of its wide samples.
void set_file_maxval(int32_t maxval) {
  pnm_file_maxval = maxval;
  if (maxval > 255) wide_scale = wide_scale_for(maxval);
}

// Sample i of a raw pixel: one byte, or two, most significant first.
uint8_t byte_sample(const uint8_t* pixel, int32_t i) { return pixel[i]; }
uint8_t wide_sample(const uint8_t* pixel, int32_t i) {
  return reduce_wide_sample(pixel[2 * i] << 8 | pixel[2 * i + 1]);
}

// The maxval the rest of the program sees: wide samples reach it already
// reduced to 8 bits.
int16_t visible_maxval() { return static_cast<int16_t>(pnm_file_maxval > 255 ? 255 : pnm_file_maxval); }

// Plain PBM: the next character after white space; '0' is white.
bool read_pbm_pixel(ByteSource& src) {
  int c = get8(src);
  while (is_pnm_space(c)) c = get8(src);
  if (c < 0) data_error(); // the raster ends before the pixel
  return c == '0';
}

uint8_t read_pgm_sample(ByteSource& src) {
  int32_t s = read_pnm_int(src);
  if (pnm_file_maxval > 255) return reduce_wide_sample(s);
  return static_cast<uint8_t>(s > 255 ? 255 : s);
}

// Plain PPM samples keep their low 8 bits when the maxval is a byte.
RgbPixel read_ppm_triple(ByteSource& src) {
  uint8_t rgb[3];
  for (uint8_t& component : rgb) {
    int32_t s = read_pnm_int(src);
    component = pnm_file_maxval > 255 ? reduce_wide_sample(s) : static_cast<uint8_t>(s & 0xFF);
  }
  return {rgb[0], rgb[1], rgb[2]};
}

RgbPixel toned(RgbPixel p) {
  const auto& tone = tone_table();
  return {tone[p.r], tone[p.g], tone[p.b]};
}

// The next n bytes of the raster; the data message when the file ends first.
const uint8_t* take_raster(ByteSource& src, int32_t n) {
  const uint8_t* bytes = take_span(src, n);
  if (bytes == nullptr) data_error();
  return bytes;
}

// The pixels of a raw row that is not sampled as a whole (wide samples, or
// an alpha sample to skip), handed out one at a time from spans of whole
// pixels, each span at most max_span bytes.
struct PixelSpans {
  ByteSource& src;
  int32_t pixel_bytes;
  int32_t row_left;              // pixels of the row not yet taken from the stream
  const uint8_t* next = nullptr; // the next pixel's first byte
  int32_t span_left = 0;         // pixels left in the current span
};

void take_pixel_span(PixelSpans& s) {
  const int32_t per_span = max_span / s.pixel_bytes;
  const int32_t n = s.row_left < per_span ? s.row_left : per_span;
  s.next = take_raster(s.src, n * s.pixel_bytes);
  s.span_left = n;
  s.row_left -= n;
}

// Called exactly once for each pixel of the row (sample_pixels does so).
inline const uint8_t* next_pixel_bytes(PixelSpans& s) {
  if (s.span_left == 0) take_pixel_span(s);
  --s.span_left;
  const uint8_t* pixel = s.next;
  s.next += s.pixel_bytes;
  return pixel;
}

// A raw row of `file_channels` samples a pixel, through the spans: the first
// sample of each pixel as a level (`pixel_class` gray or two-level), or the
// first three as a toned triple (RGB). Two-level samples are 0 for black and
// anything else for white.
template <typename Sample> void sample_raw_pixels(ByteSource& src, PixelClass pixel_class, const RowLayout& layout,
                                                  uint8_t* dest, int32_t sample_bytes, Sample sample) {
  const auto& tone = tone_table();
  PixelSpans spans{src, file_channels * sample_bytes, layout.left + layout.width + layout.right};
  switch (pixel_class) {
  case CLASS_BILEVEL:
    sample_pixels(layout, dest, [&] { return bilevel_level(next_pixel_bytes(spans)[0] != 0); });
    return;
  case CLASS_GRAY: sample_pixels(layout, dest, [&] { return tone[sample(next_pixel_bytes(spans), 0)]; }); return;
  case CLASS_RGB:
    sample_pixels(layout, dest, [&] {
      const uint8_t* p = next_pixel_bytes(spans);
      return toned({sample(p, 0), sample(p, 1), sample(p, 2)});
    });
    return;
  case CLASS_INDEXED: return; // no PNM source is indexed
  }
}

// The reduced samples of a raw row of wide samples, the row's first
// `samples` of them, valid until the next row is read.
uint8_t narrow_row[3 * INT16_MAX];

const uint8_t* narrow_wide_row(ByteSource& src, int32_t samples) {
  for (int32_t done = 0; done < samples;) {
    const int32_t n = samples - done < max_span / 2 ? samples - done : max_span / 2;
    reduce_wide_samples(take_raster(src, 2 * n), n, wide_scale, narrow_row + done);
    done += n;
  }
  return narrow_row;
}

// A raw gray, RGB or two-level (PAM) row. Rows of one byte a sample and
// nothing to skip are sampled whole, straight from the stream's buffer;
// rows of wide samples and nothing to skip are reduced whole first.
// The row as sample_gray_row and sample_rgb_row give it: `dest`, or the
// file row itself where it can stand as it is.
const uint8_t* read_raw_row(ByteSource& src, PixelClass pixel_class, const RowLayout& layout, uint8_t* dest) {
  const int32_t pixels = layout.left + layout.width + layout.right;
  if (samples_are_bytes() && pixel_class == CLASS_GRAY && file_channels == 1)
    return sample_gray_row(take_raster(src, pixels), layout, dest);
  if (samples_are_bytes() && pixel_class == CLASS_RGB && file_channels == 3)
    return sample_rgb_row(take_raster(src, 3 * pixels), layout, dest);
  if (!samples_are_bytes() && pixel_class == CLASS_GRAY && file_channels == 1)
    return sample_gray_row(narrow_wide_row(src, pixels), layout, dest);
  if (!samples_are_bytes() && pixel_class == CLASS_RGB && file_channels == 3)
    return sample_rgb_row(narrow_wide_row(src, 3 * pixels), layout, dest);
  if (samples_are_bytes())
    sample_raw_pixels(src, pixel_class, layout, dest, 1, byte_sample);
  else
    sample_raw_pixels(src, pixel_class, layout, dest, 2, wide_sample);
  return dest;
}

// PAM header, after "P7": the rest of the first line, then lines of a
// keyword and its value, separated by spaces or tabs, up to ENDHDR:
//
//   WIDTH w          1..32767
//   HEIGHT h         1..32767
//   DEPTH d          samples per pixel
//   MAXVAL m         1..65535; above 255 two bytes a sample, high first
//   TUPLTYPE t       optional; the known types are in pam_types
//   # ...            a comment, echoed as PNM comments are
//   ENDHDR
//
// Every line ends with a line feed; blank lines may stand anywhere. The
// raster follows the line feed of ENDHDR: rows of width pixels of d samples.
enum PamField : int { PAM_WIDTH, PAM_HEIGHT, PAM_DEPTH, PAM_MAXVAL, PAM_TUPLTYPE, PAM_ENDHDR, pam_field_count };
constexpr const char* pam_keywords[pam_field_count] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL", "TUPLTYPE", "ENDHDR"};

struct PamType {
  const char* name;
  int32_t depth;
  PixelClass pixel_class;
};
// The alpha forms carry one more sample, which is skipped.
constexpr PamType pam_types[] = {
    {"BLACKANDWHITE", 1, CLASS_BILEVEL},       {"GRAYSCALE", 1, CLASS_GRAY},       {"RGB", 3, CLASS_RGB},
    {"BLACKANDWHITE_ALPHA", 2, CLASS_BILEVEL}, {"GRAYSCALE_ALPHA", 2, CLASS_GRAY}, {"RGB_ALPHA", 4, CLASS_RGB},
};

// Netpbm's own header lines are far shorter; a longer one is refused.
constexpr int32_t pam_line_room = 256;

bool is_pam_blank(int c) { return c == ' ' || c == '\t'; }

// The rest of a header line into `line`, without its line feed; the data
// message when the file ends first or the line does not fit.
void read_pam_line(ByteSource& src, char (&line)[pam_line_room]) {
  for (int32_t n = 0; n < pam_line_room; ++n) {
    int c = get8(src);
    if (c < 0) data_error();
    if (c == '\n') {
      line[n] = '\0';
      return;
    }
    line[n] = static_cast<char>(c);
  }
  data_error();
}

// A decimal value of digits only, saturating.
int32_t pam_number(const char* text) {
  if (*text == '\0') data_error();
  int32_t value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') data_error();
    if (value < number_ceiling) value = value * 10 + (*text - '0');
  }
  return value;
}

struct PamHeader {
  bool seen[pam_field_count] = {};
  int32_t number[pam_field_count] = {}; // WIDTH .. MAXVAL
  char tuple_type[pam_line_room] = {};
};

// One keyword line, already split: keyword and value (trailing blanks cut).
void take_pam_field(PamHeader& h, const char* keyword, const char* value) {
  int field = 0;
  while (field < pam_field_count && std::strcmp(keyword, pam_keywords[field]) != 0) ++field;
  if (field == pam_field_count || h.seen[field]) data_error(); // unknown or repeated
  h.seen[field] = true;
  if (field == PAM_ENDHDR) {
    if (*value != '\0') data_error();
  } else if (field == PAM_TUPLTYPE) {
    if (*value == '\0') data_error();
    std::strcpy(h.tuple_type, value);
  } else {
    h.number[field] = pam_number(value);
  }
}

// Header lines up to ENDHDR. Each line takes at least one byte of the file.
void read_pam_lines(ByteSource& src, PamHeader& h) {
  char line[pam_line_room];
  read_pam_line(src, line);
  for (const char* c = line; *c != '\0'; ++c) // the rest of the "P7" line
    if (!is_pam_blank(*c)) data_error();
  while (!h.seen[PAM_ENDHDR]) {
    int c = get8(src);
    if (c == '#') {
      unget8(src, c); // the echo begins with the '#' itself
      echo_comment(src);
      continue;
    }
    unget8(src, c);
    read_pam_line(src, line);
    char* keyword = line;
    while (is_pam_blank(*keyword)) ++keyword;
    if (*keyword == '\0') continue; // a blank line
    char* value = keyword;
    while (*value != '\0' && !is_pam_blank(*value)) ++value;
    if (*value != '\0') *value++ = '\0';
    while (is_pam_blank(*value)) ++value;
    char* end = value + std::strlen(value);
    while (end > value && is_pam_blank(end[-1])) --end;
    *end = '\0';
    take_pam_field(h, keyword, value);
  }
}

// Fills the descriptor from a complete header; the data message for any
// field missing or out of range, or a depth that the tuple type forbids.
void read_pam_header(ByteSource& src, ImageDesc& desc) {
  PamHeader h;
  read_pam_lines(src, h);
  for (int field = PAM_WIDTH; field <= PAM_MAXVAL; ++field)
    if (!h.seen[field]) data_error();
  const int32_t width = h.number[PAM_WIDTH];
  const int32_t height = h.number[PAM_HEIGHT];
  const int32_t depth = h.number[PAM_DEPTH];
  const int32_t maxval = h.number[PAM_MAXVAL];
  if (width < 1 || width > INT16_MAX || height < 1 || height > INT16_MAX || maxval < 1 || maxval > 65535) data_error();

  // Without a known tuple type, the depth alone says what the samples are.
  PixelClass pixel_class = depth == 3 ? CLASS_RGB : CLASS_GRAY;
  bool known = false;
  for (const PamType& type : pam_types) {
    if (std::strcmp(h.tuple_type, type.name) != 0) continue;
    if (depth != type.depth || (type.pixel_class == CLASS_BILEVEL && maxval != 1)) data_error();
    pixel_class = type.pixel_class;
    known = true;
  }
  if (!known && depth != 1 && depth != 3) data_error();

  set_file_maxval(maxval);
  file_channels = depth;
  pam_pixel_class = pixel_class;
  desc.pixel_class = pixel_class;
  desc.width = static_cast<int16_t>(width);
  desc.height = static_cast<int16_t>(height);
  desc.maxval = pixel_class == CLASS_BILEVEL ? int16_t{1} : visible_maxval();
}

} // namespace

void read_pnm_header(ByteSource& src, ImageDesc& desc) {
  if (desc.format == FMT_PAM) {
    read_pam_header(src, desc);
    return;
  }
  desc.width = read_pnm_size(src);
  desc.height = read_pnm_size(src);
  if (desc.format == FMT_PBM || desc.format == FMT_RAW_PBM) {
    desc.pixel_class = CLASS_BILEVEL;
    desc.maxval = 1;
    return;
  }
  // PGM or PPM, plain or raw.
  const bool gray = desc.format == FMT_PGM || desc.format == FMT_RAW_PGM;
  desc.pixel_class = gray ? CLASS_GRAY : CLASS_RGB;
  file_channels = gray ? 1 : 3;
  const int32_t maxval = read_pnm_int(src);
  if (maxval < 1 || maxval > 65535) data_error();
  set_file_maxval(maxval);
  desc.maxval = visible_maxval();
}

bool pnm_samples_are_wide() { return !samples_are_bytes(); }

int32_t pnm_sample_maxval() { return pnm_file_maxval; }

void read_wide_pnm_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint16_t* dest) {
  const auto m = static_cast<uint16_t>(pnm_file_maxval);
  const auto clamped = [m](int32_t s) { return s > m ? m : static_cast<uint16_t>(s); };
  const bool rgb = format == FMT_PPM || format == FMT_RAW_PPM || (format == FMT_PAM && pam_pixel_class == CLASS_RGB);
  const int32_t channels = rgb ? 3 : 1;
  const int32_t pixels = layout.left + layout.width + layout.right;
  const int32_t kept_end = layout.left + layout.width;
  if (format == FMT_PGM || format == FMT_PPM) {
    for (int32_t i = 0; i < pixels; ++i)
      for (int32_t c = 0; c < channels; ++c) {
        const int32_t s = read_pnm_int(src);
        if (i >= layout.left && i < kept_end) dest[channels * (i - layout.left) + c] = clamped(s);
      }
    return;
  }
  // A span of pixels at a time, its kept ones in one loop.
  const int32_t pixel_bytes = file_channels * 2;
  PixelSpans spans{src, pixel_bytes, pixels};
  for (int32_t i = 0; i < pixels; i += spans.span_left, spans.span_left = 0) {
    take_pixel_span(spans);
    const int32_t from = i > layout.left ? i : layout.left;
    const int32_t to = i + spans.span_left < kept_end ? i + spans.span_left : kept_end;
    for (int32_t k = from; k < to; ++k) {
      const uint8_t* p = spans.next + static_cast<ptrdiff_t>(k - i) * pixel_bytes;
      uint16_t* out = dest + channels * (k - layout.left);
      for (int32_t c = 0; c < channels; ++c) out[c] = clamped(p[2 * c] << 8 | p[2 * c + 1]);
    }
  }
}

void skip_pnm_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest) {
  const int32_t pixels = layout.left + layout.width + layout.right;
  if (format == FMT_PBM || format == FMT_PGM || format == FMT_PPM) {
    read_pnm_row(src, format, layout, dest); // a plain row is parsed to be passed
    return;
  }
  // Raw PBM, PGM, PPM or PAM.
  int32_t bytes = format == FMT_RAW_PBM ? (pixels + 7) / 8 : pixels * file_channels * (samples_are_bytes() ? 1 : 2);
  // A row of wide samples may be longer than one span.
  while (bytes > 0) {
    const int32_t n = bytes < max_span ? bytes : max_span;
    take_raster(src, n);
    bytes -= n;
  }
}

const uint8_t* read_pnm_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest) {
  const auto& tone = tone_table();
  const int32_t pixels = layout.left + layout.width + layout.right;
  switch (format) {
  case FMT_PBM: sample_pixels(layout, dest, [&] { return bilevel_level(read_pbm_pixel(src)); }); return dest;
  case FMT_PGM: sample_pixels(layout, dest, [&] { return tone[read_pgm_sample(src)]; }); return dest;
  case FMT_PPM: sample_pixels(layout, dest, [&] { return toned(read_ppm_triple(src)); }); return dest;
  case FMT_RAW_PBM:
    // Packed most significant bit first, a set bit black.
    sample_bit_row(take_raster(src, (pixels + 7) / 8), layout, dest, false);
    return dest;
  case FMT_RAW_PGM: return read_raw_row(src, CLASS_GRAY, layout, dest);
  case FMT_RAW_PPM: return read_raw_row(src, CLASS_RGB, layout, dest);
  default: return read_raw_row(src, pam_pixel_class, layout, dest); // PAM
  }
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The constants of a scale, a copy in each lane.
struct WideLanes {
  __m256i swap, maxval, half, multiplier, zero;
  __m128i shift;
};

// Eight samples in 32-bit lanes to their eight quotients: 255 s + m / 2
// times the multiplier in two 32 x 32 -> 64-bit products (the even lanes
// and the odd ones), each shifted.
__attribute__((target("avx2"), always_inline)) inline __m256i eight_quotients(__m256i s, const WideLanes& c) {
  const __m256i numerator = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(s, 8), s), c.half);
  const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(numerator, c.multiplier), c.shift);
  const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(numerator, 32), c.multiplier), c.shift);
  return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// Sixteen samples at p (a lane of eight each side), their bytes swapped into
// 16-bit lanes and clamped, to their sixteen quotients in 16-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i sixteen_quotients(const uint8_t* p, const WideLanes& c) {
  const __m256i s =
      _mm256_min_epu16(_mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), c.swap), c.maxval);
  return _mm256_packus_epi32(eight_quotients(_mm256_unpacklo_epi16(s, c.zero), c),
                             eight_quotients(_mm256_unpackhi_epi16(s, c.zero), c));
}

// reduce_wide_samples for n samples, a multiple of 32, 32 a round; the
// quotients packed back to bytes in the samples' order.
__attribute__((target("avx2"))) void reduce_thirty_twos(const uint8_t* bytes, int32_t n, const WideScale& w,
                                                        uint8_t* out) {
  const WideLanes c = {_mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, //
                                        1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14),
                       _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(w.maxval))),
                       _mm256_set1_epi32(static_cast<int32_t>(w.half)),
                       _mm256_set1_epi64x(static_cast<int64_t>(w.multiplier)),
                       _mm256_setzero_si256(),
                       _mm_cvtsi32_si128(static_cast<int32_t>(w.shift))};
  for (int32_t x = 0; x < n; x += 32) {
    const __m256i packed =
        _mm256_packus_epi16(sixteen_quotients(bytes + 2 * x, c), sixteen_quotients(bytes + 2 * x + 32, c));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(packed, 0xD8));
  }
}
#else
void reduce_thirty_twos(const uint8_t*, int32_t, const WideScale&, uint8_t*) {}
#endif

} // namespace

// 32 samples a round with AVX2 where the processor has it; the rest (and
// every sample elsewhere) in a loop that the compiler vectorises for the
// baseline.
void reduce_wide_samples(const uint8_t* bytes, int32_t n, const WideScale& w, uint8_t* out) {
  const WideScale scale = w;
  int32_t i = 0;
  if (cpu_has_avx2()) {
    i = n - n % 32;
    reduce_thirty_twos(bytes, i, scale, out);
  }
  for (; i < n; ++i) out[i] = reduce_wide(scale, uint32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1]);
}

} // namespace rastrel
