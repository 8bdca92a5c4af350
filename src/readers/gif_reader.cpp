// GIF sources: the screen descriptor, the colour table (or a gray ramp in its
// place), at most one extension block, the image descriptor with an optional
// local table, and an LZW decoder that hands out one palette index per call.
//
// The decoder trusts nothing in the data: every code is checked against the
// entries written since the last clear code, every pixel against the colour
// table, and a code that needs bits from beyond the end of the image data is
// refused. Each of these is a data error ("! GIF データーエラー\n", exit
// status 255 through read_source_pixel).
//
// File layout, as far as this reader goes (16-bit numbers little-endian):
//   "GIF87a" / "GIF89a"           read by open_source
//   screen width, screen height   2 + 2 bytes, ignored
//   packed byte P                 bit 7: global table; bits 0-2: size field N
//   background, aspect            2 bytes, ignored
//   global colour table           3 * 2^(N+1) bytes when bit 7 of P is set
//   [ '!' label {count data...} 0 ]   at most one extension block
//   ','                           image separator
//   left, top, width, height      4 * 2 bytes
//   packed byte I                 bit 7: local table; bit 6: interlace;
//                                 bits 0-2: size field
//   local colour table            when bit 7 of I is set
//   minimum code size m           1 byte
//   {count data...} 0             the LZW data in sub-blocks
#include "readers/gif_reader.h"

#include <cstdio>

#include "driver/messages.h"
#include "driver/services.h"
#include "readers/source_palette.h"

namespace rastrel {
namespace {

struct DecodeEntry {
  uint16_t suffix; // last pixel of the entry's string; a root's own code
  uint16_t prefix; // code of the string without its last pixel; 0 for a root
};
static_assert(sizeof(DecodeEntry) == 4, "the decode table is 4096 entries of 4 bytes");

constexpr int16_t table_size = 4096; // codes 0..4095, at most 12 bits wide
constexpr int16_t stack_size = 4096;

// Bit reader.
uint16_t data_word = 0;      // the word the next bits come from
int16_t bit_position = 0;    // 0..15, the next unread bit of data_word
int16_t block_remaining = 0; // bytes left in the current data sub-block
// Set for good once the block terminator or the end of the file has been met
// where image data was expected; no byte of the file is read after that.
bool data_ended = false;
// How many low bits of data_word are image data: 16, 8 (the word straddles
// the end) or 0 (wholly past the end).
int16_t word_data_bits = 0;

// Decoder.
int16_t clear_code = 4;
int16_t code_size = 3;
int16_t next_code = 6;
int16_t previous_code = -1; // -1 after a reset: the next code must be a root
int16_t first_character = 0;
int16_t pixel_maxval = 1; // largest valid index: the colour table in force
DecodeEntry* decode_table = nullptr;
uint8_t* pixel_stack = nullptr;
int16_t stack_depth = 0;

[[noreturn]] void unsupported() { fail(msg::gif_unsupported, 255); }

// Entries 0..maxval of source_palette: from the file when bit 7 of flags is
// set (a byte past the end of the file stored as 0xFF), else the gray ramp
// i * 255 / maxval, truncated, in 32 bits (i * 255 overflows 16).
void read_color_table(int16_t maxval, int flags, ByteSource& src) {
  RgbPixel* palette = source_palette();
  for (int32_t i = 0; i <= maxval; ++i) {
    if (flags & 0x80) {
      palette[i].r = static_cast<uint8_t>(get8(src)); // -1 keeps its low 8 bits, 0xFF
      palette[i].g = static_cast<uint8_t>(get8(src));
      palette[i].b = static_cast<uint8_t>(get8(src));
    } else {
      auto level = static_cast<uint8_t>(i * 255 / maxval);
      palette[i] = {level, level, level};
    }
  }
}

// One byte of image data, reading a sub-block's count byte just before its
// first data byte; -1 from the block terminator or the end of the file on.
int read_data_byte(ByteSource& src, int16_t& remaining) {
  if (data_ended) return -1;
  if (remaining <= 0) {
    int count = get8(src);
    if (count <= 0) {
      data_ended = true;
      return -1;
    }
    remaining = static_cast<int16_t>(count);
  }
  int c = get8(src);
  if (c < 0) {
    data_ended = true;
    return -1;
  }
  --remaining;
  return c;
}

// The next little-endian word of the data, which may straddle two
// sub-blocks. A byte past the end of the data reads as 0xFF, so a word there
// is 0xFFFF; word_data_bits tells how much of it is real data.
uint16_t read_block_word(ByteSource& src, int16_t& remaining) {
  int low = read_data_byte(src, remaining);
  int high = read_data_byte(src, remaining);
  word_data_bits = static_cast<int16_t>(low < 0 ? 0 : high < 0 ? 8 : 16);
  return static_cast<uint16_t>((low & 0xFF) | ((high & 0xFF) << 8));
}

// The next n bits (1..12) of the data, least significant bit first; -1 when
// any of them lies past the end of the image data. n = 0 resets the bit
// reader and gives 0.
int read_code_bits(ByteSource& src, int16_t n) {
  if (n == 0) {
    block_remaining = 0;
    data_word = 0;
    bit_position = 0;
    data_ended = false;
    word_data_bits = 0;
    return 0;
  }
  if (bit_position == 0) data_word = read_block_word(src, block_remaining);
  uint32_t v = static_cast<uint32_t>(data_word) >> bit_position;
  const int end = bit_position + n;
  bool in_data = end <= word_data_bits;
  if (end > 16) {
    // The code continues in the next word: this one must be data throughout.
    in_data = word_data_bits == 16;
    data_word = read_block_word(src, block_remaining);
    v |= static_cast<uint32_t>(data_word) << (16 - bit_position);
    in_data = in_data && end - 16 <= word_data_bits;
  }
  bit_position = static_cast<int16_t>(end & 15);
  if (!in_data) return -1;
  return static_cast<int>(v & ((1u << n) - 1u));
}

// Empties the decode table to its roots. The first character keeps its value.
void reset_lzw_decoder() {
  for (int16_t c = 0; c < clear_code; ++c) decode_table[c] = {static_cast<uint16_t>(c), 0};
  next_code = static_cast<int16_t>(clear_code + 2);
  code_size = 1;
  while ((1 << code_size) <= clear_code) ++code_size; // m + 1
  previous_code = -1;
  stack_depth = 0;
}

int data_error() {
  std::fputs(msg::gif_data_error, stderr);
  return -1;
}

// Reads codes up to the next one that stands for pixels, pushes its string
// in reverse and returns its first pixel; -1 after a data error.
//
// Why no unwritten entry is ever read: a code is accepted only if it is a
// root (below clear), a table code below next code (written since the last
// reset), or next code itself with a previous code; every entry's prefix is
// a previous code, so each prefix is below its own entry and the walk ends at
// a root within at most next code - clear steps. The stack bound guards the
// walk all the same.
int decode_next_code(ByteSource& src) {
  int code = read_code_bits(src, code_size);
  // Each clear code takes at least 3 bits, so the end of the data ends this.
  while (code == clear_code) {
    reset_lzw_decoder();
    code = read_code_bits(src, code_size);
  }
  if (code < 0) return data_error(); // the data end before the last pixel

  if (previous_code < 0) {
    // First code after a reset, or of the stream: the roots are in the
    // table, but there is no string to extend, so only a root makes sense.
    if (code >= clear_code || code > pixel_maxval) return data_error();
    previous_code = static_cast<int16_t>(code);
    first_character = static_cast<int16_t>(code);
    return code;
  }
  // The end code before the last pixel, or a code not yet in the table.
  if (code == clear_code + 1 || code > next_code) return data_error();

  int current = code;
  if (code == next_code) {
    // The previous string followed by its own first pixel.
    pixel_stack[stack_depth++] = static_cast<uint8_t>(first_character);
    current = previous_code;
  }
  while (current > clear_code) {
    if (stack_depth >= stack_size) return data_error();
    pixel_stack[stack_depth++] = static_cast<uint8_t>(decode_table[current].suffix);
    current = decode_table[current].prefix;
  }
  // A root: its value is the pixel. Checked whole, before it becomes a byte.
  if (current > pixel_maxval || stack_depth >= stack_size) return data_error();
  first_character = static_cast<int16_t>(current);
  pixel_stack[stack_depth++] = static_cast<uint8_t>(current);

  if (next_code < table_size) {
    decode_table[next_code] = {static_cast<uint16_t>(first_character),
                               static_cast<uint16_t>(previous_code)};
    ++next_code;
    // Widen when next code reaches 2^code size; 12 bits at most.
    if (next_code >= (1 << code_size) && (1 << code_size) < table_size) ++code_size;
  }
  previous_code = static_cast<int16_t>(code);
  return pixel_stack[--stack_depth];
}

} // namespace

void read_gif_header(ByteSource& src, ImageDesc& desc) {
  get16le(src); // screen width, ignored: the image descriptor gives the size
  get16le(src); // screen height
  int screen_flags = get8(src);
  auto maxval = static_cast<int16_t>((2 << (screen_flags & 7)) - 1);
  get16le(src); // background colour index and pixel aspect ratio
  read_color_table(maxval, screen_flags, src);

  int c = get8(src);
  if (c == '!') {
    get8(src); // the label: the content is not interpreted
    // Data sub-blocks up to the terminator; the end of the file stops it too.
    for (int n = get8(src); n > 0; n = get8(src))
      for (int i = 0; i < n; ++i) get8(src);
    c = get8(src);
  }
  // A second extension, the trailer, the end of the file or anything else.
  if (c != ',') unsupported();

  get16le(src); // left, ignored
  get16le(src); // top, ignored
  // Sizes above 32767 become negative, which the geometry step refuses.
  desc.width = static_cast<int16_t>(get16le(src));
  desc.height = static_cast<int16_t>(get16le(src));
  int image_flags = get8(src); // -1 at the end of the file: interlace set
  if (image_flags & 0x40) unsupported();
  if (image_flags & 0x80) {
    maxval = static_cast<int16_t>((2 << (image_flags & 7)) - 1);
    read_color_table(maxval, image_flags, src);
  }

  decode_table = static_cast<DecodeEntry*>(
      checked_far_alloc(static_cast<int16_t>(table_size * sizeof(DecodeEntry))));
  pixel_stack = static_cast<uint8_t*>(checked_far_alloc(stack_size));
  stack_depth = 0;

  // Codes of 12 bits at most: above 11 the clear code and its roots do not
  // fit the table. Real files use up to 11 with small palettes.
  int min_code_size = get8(src);
  if (min_code_size < 2 || min_code_size > 11) unsupported();
  clear_code = static_cast<int16_t>(1 << min_code_size);

  read_code_bits(src, 0);
  reset_lzw_decoder();
  pixel_maxval = maxval;
  desc.pixel_class = CLASS_INDEXED;
  desc.maxval = maxval;
}

int decode_gif_pixel(ByteSource& src) {
  if (stack_depth > 0) return pixel_stack[--stack_depth];
  return decode_next_code(src);
}

bool decode_gif_pixels(ByteSource& src, uint8_t* out, int32_t n) {
  int32_t i = 0;
  while (i < n) {
    if (stack_depth == 0) {
      int pixel = decode_next_code(src);
      if (pixel < 0) return false;
      out[i++] = static_cast<uint8_t>(pixel);
      continue;
    }
    // The rest of the current string lies on the stack in reverse.
    int32_t run = stack_depth < n - i ? stack_depth : n - i;
    for (int32_t k = 0; k < run; ++k) out[i + k] = pixel_stack[stack_depth - 1 - k];
    stack_depth = static_cast<int16_t>(stack_depth - run);
    i += run;
  }
  return true;
}

} // namespace rastrel
