// SPDX-License-Identifier: MIT
#include "readers/palette_reader.h"

#include <array>
#include <memory>

#include "core/byte_source.h"

namespace rastrel {
namespace {

using Error = PaletteFileError;

// The stream of the palette file, apart from the run's source.
std::unique_ptr<ByteSource> stream;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The next PNM header number, past white space and comments; -1 when there
// is none or it exceeds 2^24.
int32_t header_number(ByteSource& src) {
  int c = get8(src);
  for (;;) {
    while (is_space(c)) c = get8(src);
    if (c != '#') break;
    while (c >= 0 && c != '\n') c = get8(src);
  }
  if (c < '0' || c > '9') return -1;
  int32_t v = 0;
  for (; c >= '0' && c <= '9'; c = get8(src)) {
    v = v * 10 + (c - '0');
    if (v > (1 << 24)) return -1;
  }
  unget8(src, c);
  return v;
}

// One sample of `maxval` (1 .. 65535) scaled to 0..255, rounded; -1 at the
// end of the data. `plain`: a decimal number; else one byte, or two (the
// first the high one) above maxval 255.
int32_t sample(ByteSource& src, int32_t maxval, bool plain) {
  int32_t v = 0;
  if (plain) {
    v = header_number(src);
  } else {
    v = get8(src);
    if (v >= 0 && maxval > 255) {
      const int lo = get8(src);
      v = lo < 0 ? -1 : v << 8 | lo;
    }
  }
  if (v < 0 || v > maxval) return -1;
  return (v * 255 + maxval / 2) / maxval;
}

// Every pixel of a picture of `channels` samples (1, 2: gray with alpha;
// 3, 4: RGB with alpha), its alpha sample skipped.
Error picture_colors(ByteSource& src, int32_t width, int32_t height, int32_t maxval, int32_t channels, bool plain,
                     Palette& out) {
  if (width <= 0 || height <= 0 || maxval <= 0 || maxval > 65535) return Error::bad_image;
  const int64_t pixels = int64_t{width} * height;
  // The colours already in the palette, by a hash of their 24-bit values
  // (the value plus one, 0 empty), so that a large picture is not searched
  // through the palette pixel by pixel.
  std::array<uint32_t, 1024> known{};
  for (int64_t i = 0; i < pixels; ++i) {
    int32_t s[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < channels; ++k)
      if ((s[k] = sample(src, maxval, plain)) < 0) return Error::bad_image;
    const bool gray = channels < 3;
    const RgbPixel c{static_cast<uint8_t>(s[0]), static_cast<uint8_t>(gray ? s[0] : s[1]),
                     static_cast<uint8_t>(gray ? s[0] : s[2])};
    const uint32_t value = static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
    uint32_t& slot = known[(value * 2654435761u) >> 22];
    if (slot == value + 1) continue;
    if (!add_palette_color(out, c)) return Error::too_many;
    slot = value + 1;
  }
  return Error::none;
}

// A PPM after its magic.
Error ppm_colors(ByteSource& src, bool plain, Palette& out) {
  const int32_t width = header_number(src);
  const int32_t height = header_number(src);
  const int32_t maxval = header_number(src);
  if (maxval < 0 || !is_space(get8(src))) return Error::bad_image;
  return picture_colors(src, width, height, maxval, 3, plain, out);
}

// A PAM header line's first word and the number after it.
bool pam_line(ByteSource& src, char (&word)[16], int32_t& number) {
  int c = get8(src);
  while (is_space(c)) c = get8(src);
  if (c == '#') {
    while (c >= 0 && c != '\n') c = get8(src);
    word[0] = '#';
    word[1] = '\0';
    return true;
  }
  size_t n = 0;
  for (; c > ' '; c = get8(src)) {
    if (n + 1 >= sizeof word) return false;
    word[n++] = static_cast<char>(c);
  }
  word[n] = '\0';
  number = -1;
  // The rest of the line: a number for the sizes, a name for TUPLTYPE.
  while (is_blank(c)) c = get8(src);
  if (c >= '0' && c <= '9') {
    unget8(src, c);
    number = header_number(src);
    c = get8(src);
  }
  while (c >= 0 && c != '\n') c = get8(src);
  return n > 0;
}

Error pam_colors(ByteSource& src, Palette& out) {
  if (!is_space(get8(src))) return Error::bad_image;
  int32_t width = -1, height = -1, depth = -1, maxval = -1;
  for (int lines = 0; lines < 1000; ++lines) {
    char word[16];
    int32_t number = -1;
    if (!pam_line(src, word, number)) return Error::bad_image;
    const std::string_view w(word);
    if (w == "ENDHDR") {
      if (depth < 1 || depth > 4) return Error::bad_image;
      return picture_colors(src, width, height, maxval, depth, false, out);
    }
    if (w == "WIDTH") width = number;
    if (w == "HEIGHT") height = number;
    if (w == "DEPTH") depth = number;
    if (w == "MAXVAL") maxval = number;
  }
  return Error::bad_image;
}

// Reads past GIF data sub-blocks up to their terminator.
bool skip_sub_blocks(ByteSource& src) {
  for (;;) {
    const int n = get8(src);
    if (n <= 0) return n == 0;
    for (int i = 0; i < n; ++i)
      if (get8(src) < 0) return false;
  }
}

// A colour table of 2^(bits + 1) entries.
Error gif_table(ByteSource& src, int bits, Palette& out) {
  for (int i = 0; i < 2 << bits; ++i) {
    const int r = get8(src), g = get8(src), b = get8(src);
    if (b < 0) return Error::bad_image;
    add_palette_color(out, {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
  }
  return Error::none;
}

// A GIF after "GIF": the global colour table, or else the local table of
// the first image.
Error gif_colors(ByteSource& src, Palette& out) {
  for (int i = 0; i < 3; ++i) get8(src); // "87a" or "89a", checked by the caller's first bytes
  for (int i = 0; i < 4; ++i) get8(src); // the screen size
  const int flags = get8(src);
  get8(src);
  if (get8(src) < 0) return Error::bad_image;
  if (flags & 0x80) return gif_table(src, flags & 7, out);
  for (;;) {
    const int c = get8(src);
    if (c == 0x21) {
      if (get8(src) < 0 || !skip_sub_blocks(src)) return Error::bad_image;
      continue;
    }
    if (c != 0x2C) return c == 0x3B ? Error::no_colors : Error::bad_image;
    for (int i = 0; i < 8; ++i) get8(src);
    const int image_flags = get8(src);
    if (image_flags < 0) return Error::bad_image;
    if (image_flags & 0x80) return gif_table(src, image_flags & 7, out);
    return Error::no_colors;
  }
}

// A text list: "#rrggbb" lines, blank lines and comments ("#" then a space
// or a tab, or "#" alone), each line with trailing blanks allowed. `first`
// is the first byte.
PaletteFileResult text_colors(ByteSource& src, int first, Palette& out) {
  int c = first;
  for (int line = 1; c >= 0; ++line) {
    // The line's first characters (a colour line has 7) and its length,
    // trailing blanks left out.
    char text[8] = {};
    int length = 0;
    for (int n = 0; c >= 0 && c != '\n'; c = get8(src)) {
      if (n < 8) text[n] = static_cast<char>(c);
      ++n;
      if (!is_blank(c)) length = n;
    }
    if (c == '\n') c = get8(src);
    if (length == 0) continue;
    if (text[0] == '#' && (length == 1 || text[1] == ' ' || text[1] == '\t')) continue;
    if (length != 7 || text[0] != '#') return {Error::bad_line, line};
    int v[6];
    for (int k = 0; k < 6; ++k)
      if ((v[k] = hex_value(text[k + 1])) < 0) return {Error::bad_line, line};
    if (!add_palette_color(out, {static_cast<uint8_t>(v[0] * 16 + v[1]), static_cast<uint8_t>(v[2] * 16 + v[3]),
                                 static_cast<uint8_t>(v[4] * 16 + v[5])}))
      return {Error::too_many, line};
  }
  return {};
}

} // namespace

PaletteFileResult read_palette_file(int fd, Palette& out) {
  if (!stream) stream = std::make_unique<ByteSource>();
  ByteSource& src = *stream;
  attach_source(src, fd);
  out = Palette{};
  PaletteFileResult result;
  const int c0 = get8(src);
  const int c1 = get8(src);
  if (c0 == 'P' && (c1 == '3' || c1 == '6'))
    result.error = ppm_colors(src, c1 == '3', out);
  else if (c0 == 'P' && c1 == '7')
    result.error = pam_colors(src, out);
  else if (c0 == 'G' && c1 == 'I' && get8(src) == 'F')
    result.error = gif_colors(src, out);
  else {
    // A text list: back to its first byte (both are still buffered).
    unget8(src, c1);
    result = text_colors(src, c0, out);
  }
  if (result.error == Error::none && out.count == 0) result.error = Error::no_colors;
  return result;
}

} // namespace rastrel
