// SPDX-License-Identifier: MIT
// GIF sources: the screen descriptor, the colour table (or a gray ramp in its
// place), the extension blocks before the first image, the image descriptor
// with an optional local table, and an LZW decoder that hands out palette
// indices a run at a time. An interlaced image is read in display order by
// one decoder per pass (see the interlace section below).
//
// The decoder trusts nothing in the data: every code is checked against the
// entries written since the last clear code, every pixel against the colour
// table, and a code that needs bits from beyond the end of the image data is
// refused. Each of these is a data error ("! GIF データーエラー\n", exit
// status 255), which ends the run where it is found.
//
// File layout, as far as this reader goes (16-bit numbers little-endian):
//   "GIF87a" / "GIF89a"           read by open_source
//   screen width, screen height   2 + 2 bytes, ignored
//   packed byte P                 bit 7: global table; bits 0-2: size field N
//   background, aspect            2 bytes, ignored
//   global colour table           3 * 2^(N+1) bytes when bit 7 of P is set
//   [ '!' label {count data...} 0 ]   any number of extension blocks
//   ','                           image separator
//   left, top, width, height      4 * 2 bytes
//   packed byte I                 bit 7: local table; bit 6: interlace;
//                                 bits 0-2: size field
//   local colour table            when bit 7 of I is set
//   minimum code size m           1 byte
//   {count data...} 0             the LZW data in sub-blocks
#include "readers/gif_reader.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/cpu_features.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/source_palette.h"

namespace rastrel {
namespace {

// A code's string is kept as a chain of whole 8-pixel chunks and a tail of 1
// to 8 pixels: the tail in the entry itself, the chain from its prefix, a
// code whose string is the string without its tail (a multiple of 8 pixels
// long). A string is thus written 8 pixels at a time, and nearly every
// string of a real image is a single chunk. An entry is two words, so that
// one cache line holds all that a code needs and an entry is made and read
// with two stores and two loads.
struct DecodeEntry {
  uint64_t tail; // the tail, pixel j in bits 8j .. 8j + 7; 0 above its last pixel
  uint64_t link; // length in bits 0-15, first pixel 16-23, prefix 32-47, the entry's own code 48-63
};
static_assert(sizeof(DecodeEntry) == 16, "an entry is two words");

// The prefix is 0 for a string of at most 8 pixels (it has no chain); the
// length is 1 for a root and 1 more than the previous string for the others,
// and 0 for the codes below next code that are not pixels.
constexpr uint64_t make_link(uint32_t prefix, uint32_t length, uint32_t first, uint32_t code) {
  return length | first << 16 | uint64_t{prefix} << 32 | uint64_t{code} << 48;
}
constexpr int32_t link_code(uint64_t link) { return static_cast<int32_t>(link >> 48); }
constexpr int32_t link_prefix(uint64_t link) { return static_cast<int32_t>(link >> 32 & 0xFFFF); }
constexpr int32_t link_length(uint64_t link) { return static_cast<int32_t>(link & 0xFFFF); }
constexpr int32_t link_first(uint64_t link) { return static_cast<int32_t>(link >> 16 & 0xFF); }

constexpr int16_t table_size = 4096; // codes 0..4095, at most 12 bits wide
constexpr int16_t stack_size = 4096;

// The tables of the decoders: a plain image's, or one per pass of an
// interlaced image. 64 KiB each, more than one allocation block holds, so
// they are module storage; a table that is never used is never touched.
constexpr int decoder_count = 4;
alignas(64) DecodeEntry decode_tables[decoder_count][table_size];

// Bit reader. The data bytes of the sub-blocks are staged, without their
// count bytes, in a small buffer, from which the bits are taken a word at a
// time without a branch (see take_bits). Only bytes that the source already
// holds are staged ahead; a byte that must be read from the file is read only
// when a code needs it, so nothing past the block terminator is ever read,
// and nothing at all from a pipe before it is needed.
constexpr int32_t stage_size = 256;
struct BitReader {
  // The unread bits, least significant first: bit_count of them, and above
  // them either 0 or the bits of the staged bytes that follow, which the
  // next word load ORs in again unchanged.
  uint64_t bits = 0;
  int32_t bit_count = 0;       // 0..63
  int16_t block_remaining = 0; // bytes of the current data sub-block not yet staged
  int16_t taken = 0;           // stage[taken .. staged - 1] are not yet in bits
  int16_t staged = 0;
  uint8_t stage[stage_size] = {};
};
BitReader bit_reader;
// Set for good once the block terminator or the end of the file has been met
// where image data was expected; no byte of the file is read after that.
bool data_ended = false;

// Decoder.
int16_t clear_code = 4;
int16_t code_size = 3;
int16_t next_code = 6;
int16_t previous_code = -1; // -1 after a reset: the next code must be a root
int16_t pixel_maxval = 1;   // largest valid index: the colour table in force
DecodeEntry* decode_table = nullptr;
// The part of the last string that did not fit the caller's run: pixels
// stack_pos .. stack_pos + stack_depth - 1 of pixel_stack, in order.
uint8_t* pixel_stack = nullptr;
int16_t stack_pos = 0;
int16_t stack_depth = 0;

[[noreturn]] void unsupported() { fail(msg::gif_unsupported, 255); }
[[noreturn]] void data_error() { fail(msg::gif_data_error, 255); }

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

// Moves the bytes not yet taken to the front of the stage and stages after
// them the data bytes that the source already holds, across sub-block
// boundaries (a count byte of 0 ends the data), as far as the stage goes.
// Each round stages at least one byte or stops.
void refill_stage(ByteSource& src, BitReader& r) {
  const int32_t left = r.staged - r.taken;
  std::memmove(r.stage, r.stage + r.taken, static_cast<size_t>(left));
  int32_t fill = left;
  while (fill < stage_size && !data_ended && src.pos < src.end) {
    if (r.block_remaining <= 0) {
      const int count = *src.pos++;
      if (count == 0) {
        data_ended = true;
        break;
      }
      r.block_remaining = static_cast<int16_t>(count);
      continue;
    }
    int32_t n = stage_size - fill;
    if (n > r.block_remaining) n = r.block_remaining;
    if (n > src.end - src.pos) n = static_cast<int32_t>(src.end - src.pos);
    std::memcpy(r.stage + fill, src.pos, static_cast<size_t>(n));
    src.pos += n;
    fill += n;
    r.block_remaining = static_cast<int16_t>(r.block_remaining - n);
  }
  r.taken = 0;
  r.staged = static_cast<int16_t>(fill);
}

// The little-endian word at p.
inline uint64_t load_word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Fills `bits` to at least 56 from the 8 staged bytes at `at`, without a
// branch: the bytes that fit whole are taken; the part of the next one that
// lands above bit_count is loaded again, in the same place, by the next fill.
inline void take_word(uint64_t& bits, int32_t& bit_count, const uint8_t*& at) {
  bits |= load_word(at) << bit_count;
  at += (63 - bit_count) >> 3;
  bit_count |= 56;
}

// One past the last staged byte from which a word load stays within the
// staged bytes; the stage itself when fewer than 8 are staged.
inline const uint8_t* word_limit(const BitReader& r) { return r.stage + (r.staged >= 8 ? r.staged - 7 : 0); }

// Slow path of take_bits, on bit_reader: restages, then takes a word, or
// bytes one at a time from what is staged and then from the file, until n
// bits are there; the data error when the data end first.
[[gnu::noinline]] void take_bits_slow(ByteSource& src, int32_t n) {
  BitReader& r = bit_reader;
  refill_stage(src, r);
  const uint8_t* at = r.stage;
  if (r.staged >= 8) {
    take_word(r.bits, r.bit_count, at);
  } else {
    // Fewer than 8 bytes at hand: at most 2 bytes, each adds 8 bits and
    // n <= 12. Above bit_count there is at most the part of the byte at
    // `at` that the last word load put there, which this ORs in again; once
    // the staged bytes are used up, nothing.
    while (r.bit_count < n && at < r.stage + r.staged) {
      r.bits |= uint64_t{*at++} << r.bit_count;
      r.bit_count += 8;
    }
    while (r.bit_count < n) {
      const int c = read_data_byte(src, r.block_remaining);
      if (c < 0) data_error(); // the data end before the last pixel
      r.bits |= static_cast<uint64_t>(c) << r.bit_count;
      r.bit_count += 8;
    }
  }
  r.taken = static_cast<int16_t>(at - r.stage);
}

// The next n bits (1..12) of the data, least significant bit first; the
// data error when any of them lies past the end of the image data.
// `bits`, `bit_count`, `at` (the next staged byte) and `word_end` (one past
// the last staged byte from which a word load stays within the staged
// bytes) are the caller's copies of the bit reader's state, whose addresses
// are never taken, so that they can live in registers.
inline int take_bits(ByteSource& src, uint64_t& bits, int32_t& bit_count, const uint8_t*& at, const uint8_t*& word_end,
                     int32_t n) {
  if (at < word_end) [[likely]] {
    take_word(bits, bit_count, at);
  } else {
    BitReader& r = bit_reader;
    r.bits = bits;
    r.bit_count = bit_count;
    r.taken = static_cast<int16_t>(at - r.stage);
    take_bits_slow(src, n);
    bits = r.bits;
    bit_count = r.bit_count;
    at = r.stage + r.taken;
    word_end = word_limit(r);
  }
  const int code = static_cast<int>(bits & ((uint64_t{1} << n) - 1));
  bits >>= n;
  bit_count -= n;
  return code;
}

// Empties the bit reader for a new image.
void reset_code_bits() {
  bit_reader = BitReader{};
  data_ended = false;
}

// Eight pixels of a tail to memory, pixel 0 first.
inline void store_pixels(uint8_t* p, uint64_t tail) {
  if constexpr (std::endian::native == std::endian::big) tail = __builtin_bswap64(tail);
  std::memcpy(p, &tail, 8);
}

// Empties the decode table to its roots. Roots outside the colour table,
// the clear code and the end code get length 0, which marks the codes below
// next code that are not pixels.
[[gnu::noinline]] void reset_lzw_decoder() {
  const int32_t root_limit = pixel_maxval < clear_code ? pixel_maxval + 1 : clear_code;
  for (int32_t c = 0; c < clear_code + 2; ++c) {
    const auto pixel = static_cast<uint8_t>(c & 0xFF);
    decode_table[c] = {pixel, make_link(0, c < root_limit ? 1 : 0, pixel, static_cast<uint32_t>(c))};
  }
  next_code = static_cast<int16_t>(clear_code + 2);
  code_size = 1;
  while ((1 << code_size) <= clear_code) ++code_size; // m + 1
  previous_code = -1;
  stack_depth = 0;
}

// Writes the string of an entry (`tail`, `link`), whose tail starts at pixel
// `offset` (the length - 1 rounded down to a multiple of 8), to dest[0 ..
// offset + 7]: the string's pixels, then zeros up to the end of the chunk.
//
// Why no unwritten entry is ever read: the entry is that of a code below
// next code (written since the last reset), or the one just made; every
// entry's prefix is a lower code written before it, whose string is the
// entry's without its tail, so the walk takes exactly offset / 8 prefix
// steps.
inline void write_string(const DecodeEntry* table, uint8_t* dest, uint64_t tail, uint64_t link, size_t offset) {
  store_pixels(dest + offset, tail);
  int32_t current = link_prefix(link);
  // At most 511 more chunks: bounded whatever the table holds.
  for (size_t k = offset; k != 0;) {
    k -= 8;
    store_pixels(dest + k, table[current].tail);
    current = link_prefix(table[current].link);
  }
}

// A string that does not fit the run with its chunk padding: written to the
// pixel stack, and as much of it as fits copied to dest[0 .. room - 1]; the
// rest waits on the stack. Gives the number of pixels copied.
[[gnu::noinline]] int32_t write_string_to_stack(const DecodeEntry* table, uint8_t* dest, int32_t room, uint64_t tail,
                                                uint64_t link) {
  const int32_t length = link_length(link);
  write_string(table, pixel_stack, tail, link,
               static_cast<size_t>((length - 1) & ~7)); // length < 4096: within the stack
  const int32_t run = length < room ? length : room;
  std::memcpy(dest, pixel_stack, static_cast<size_t>(run));
  stack_pos = static_cast<int16_t>(run);
  stack_depth = static_cast<int16_t>(length - run);
  return run;
}

// Entry `code`: the string of entry (`tail`, `link`) followed by `pixel`,
// one pixel longer, with the same first pixel. A full tail (8 pixels)
// becomes the chain, the extended string itself, and the pixel a new tail.
struct NewEntry {
  uint64_t tail;
  uint64_t link;
};
inline NewEntry extend_string(uint64_t tail, uint64_t link, int32_t code, int32_t pixel) {
  const auto used = static_cast<uint32_t>(link & 7); // pixels in the tail, 0 when it is full
  const uint64_t grown = ((link + 1) & 0xFFFFFFFFFFFF) | uint64_t(static_cast<uint32_t>(code)) << 48;
  if (used != 0) return {tail | uint64_t(static_cast<uint32_t>(pixel)) << (8 * used), grown};
  return {static_cast<uint32_t>(pixel), (grown & 0xFFFF00000000FFFF) | (link >> 48 << 32) | (link & 0xFF0000)};
}

// The blocks of one decoder: its table and its pixel stack. The decoder at
// work uses them through decode_table and pixel_stack.
struct DecoderTables {
  DecodeEntry* table = nullptr;
  uint8_t* stack = nullptr;
};
DecoderTables primary_tables; // the decoder of a plain image, and of pass 1

// The tables of decoder k of decode_tables.
DecoderTables allocate_tables(int k) {
  DecoderTables t;
  t.table = decode_tables[k];
  t.stack = static_cast<uint8_t*>(checked_far_alloc(stack_size));
  return t;
}

void use_tables(const DecoderTables& t) {
  decode_table = t.table;
  pixel_stack = t.stack;
}

// Readies the reading of an interlaced image, or turns it off for a plain
// one; `src` stands at the first sub-block of the image data.
void start_interlace(bool interlaced, ByteSource& src, const ImageDesc& desc, const char* source_name);

} // namespace

void read_gif_header(ByteSource& src, ImageDesc& desc, const char* source_name) {
  get16le(src); // screen width, ignored: the image descriptor gives the size
  get16le(src); // screen height
  int screen_flags = get8(src);
  auto maxval = static_cast<int16_t>((2 << (screen_flags & 7)) - 1);
  get16le(src); // background colour index and pixel aspect ratio
  read_color_table(maxval, screen_flags, src);

  // Every extension block is skipped, whatever its label; each takes at
  // least two bytes, so the end of the file ends the loop.
  int c = get8(src);
  while (c == '!') {
    get8(src); // the label: the content is not interpreted
    // Data sub-blocks up to the terminator; the end of the file stops it too.
    for (int n = get8(src); n > 0; n = get8(src))
      for (int i = 0; i < n; ++i) get8(src);
    c = get8(src);
  }
  // The trailer, the end of the file or anything else.
  if (c != ',') unsupported();

  get16le(src); // left, ignored
  get16le(src); // top, ignored
  // Sizes above 32767 become negative, which the geometry step refuses.
  desc.width = static_cast<int16_t>(get16le(src));
  desc.height = static_cast<int16_t>(get16le(src));
  int image_flags = get8(src);
  if (image_flags < 0) unsupported();
  if (image_flags & 0x80) {
    maxval = static_cast<int16_t>((2 << (image_flags & 7)) - 1);
    read_color_table(maxval, image_flags, src);
  }

  // The tables hold nothing from one image to the next: taken for the first
  // image that a process reads, reused by any later one.
  if (primary_tables.table == nullptr) primary_tables = allocate_tables(0);
  use_tables(primary_tables);

  // Codes of 12 bits at most: above 11 the clear code and its roots do not
  // fit the table. Real files use up to 11 with small palettes.
  int min_code_size = get8(src);
  if (min_code_size < 2 || min_code_size > 11) unsupported();
  clear_code = static_cast<int16_t>(1 << min_code_size);

  pixel_maxval = maxval; // before the reset, which marks the roots outside the table
  reset_code_bits();
  reset_lzw_decoder();
  desc.pixel_class = CLASS_INDEXED;
  desc.maxval = maxval;
  start_interlace((image_flags & 0x40) != 0, src, desc, source_name);
}

namespace {

// Codes are read only when the pixels before them are needed: each code's
// string goes straight into `out` when it fits, else onto the pixel stack,
// whose rest is handed out first at the next call. The decoder's state is
// kept in locals for the loop and stored back on the way out.
[[gnu::always_inline]] inline void decode_gif_pixels_body(ByteSource& src, uint8_t* out, int32_t n) {
  int32_t i = 0;
  if (stack_depth > 0) {
    const int32_t run = stack_depth < n ? stack_depth : n;
    std::memcpy(out, pixel_stack + stack_pos, static_cast<size_t>(run));
    stack_pos = static_cast<int16_t>(stack_pos + run);
    stack_depth = static_cast<int16_t>(stack_depth - run);
    i = run;
  }
  if (i >= n) return;

  uint64_t bits = bit_reader.bits;
  int32_t bit_count = bit_reader.bit_count;
  const uint8_t* at = bit_reader.stage + bit_reader.taken;
  const uint8_t* word_end = word_limit(bit_reader);
  int32_t size = code_size;
  int32_t next = next_code;
  int32_t previous = previous_code;
  // Locals, which the pixel stores cannot alias.
  DecodeEntry* const table = decode_table;
  uint8_t* dest = out + i;
  uint8_t* const end = out + n;
  // The entry of the previous code, which the next entry extends.
  uint64_t previous_tail = 0;
  uint64_t previous_link = 0;
  if (previous >= 0) {
    previous_tail = table[previous].tail;
    previous_link = table[previous].link;
  }

  // Each round hands out at least one pixel or takes a clear code, and each
  // clear code takes at least 3 bits of the finite data.
  while (dest < end) {
    if (previous < 0) {
      // The first code of a fresh table: there is no string to extend, so
      // only a root makes sense (or another clear code).
      const int code = take_bits(src, bits, bit_count, at, word_end, size);
      if (code == clear_code) {
        reset_lzw_decoder();
        size = code_size;
        next = next_code;
        continue;
      }
      if (code >= clear_code || link_length(table[code].link) == 0) data_error(); // not a pixel
      *dest++ = static_cast<uint8_t>(code);
      previous = code;
      previous_tail = table[code].tail;
      previous_link = table[code].link;
      continue;
    }
    // Until the run is full or a clear code comes. The previous code is the
    // one that previous_link names; `previous` is brought up to date after.
    while (dest < end) {
      const int code = take_bits(src, bits, bit_count, at, word_end, size);
      // Entry next code: the previous string followed by the first pixel of
      // this one. For next code itself that pixel is the previous string's
      // first, and the string is the entry being made. Every 12-bit code
      // has a slot in the table, so the slot is read before the code is
      // checked.
      uint64_t tail = table[code].tail;
      uint64_t link = table[code].link;
      const int32_t code_first = code == next ? link_first(previous_link) : link_first(link);
      const NewEntry made = extend_string(previous_tail, previous_link, next, code_first);
      if (code == next) {
        tail = made.tail;
        link = made.link;
      }
      // A code not yet in the table, or one of length 0: a root outside the
      // colour table, the end code before the last pixel, or the clear code.
      if (code > next || link_length(link) == 0) [[unlikely]] {
        if (code != clear_code) data_error();
        reset_lzw_decoder();
        size = code_size;
        next = next_code;
        previous = -1;
        break;
      }
      if (next < table_size) [[likely]] {
        table[next] = {made.tail, made.link};
        ++next;
        if (next >> size != 0 && size < 12) [[unlikely]]
          ++size; // next has reached 2^size
      }
      // length <= next - clear < 4096 = stack_size: each entry is one pixel
      // longer than the previous string, a lower code.
      const auto length = static_cast<size_t>(link_length(link));
      const size_t offset = (length - 1) & ~size_t{7};
      if (offset + 8 <= static_cast<size_t>(end - dest)) [[likely]] {
        write_string(table, dest, tail, link, offset);
        dest += length;
      } else {
        dest += write_string_to_stack(table, dest, static_cast<int32_t>(end - dest), tail, link);
      }
      previous_tail = tail;
      previous_link = link;
    }
    if (previous >= 0) previous = link_code(previous_link);
  }

  bit_reader.bits = bits;
  bit_reader.bit_count = bit_count;
  bit_reader.taken = static_cast<int16_t>(at - bit_reader.stage);
  code_size = static_cast<int16_t>(size);
  next_code = static_cast<int16_t>(next);
  previous_code = static_cast<int16_t>(previous);
}

// Built twice, the x86-64-v3 build chosen where the processor has that level.
RASTREL_DISPATCHED("arch=x86-64-v3", cpu_has_x86_64_v3, void, decode_gif_pixels,
                   (ByteSource & src, uint8_t* out, int32_t n), (src, out, n))

constexpr int32_t run_size = 4096;
uint8_t run[run_size];

// The pixels are decoded a run at a time into a small buffer, and the sampled
// ones are picked out as their columns go by; a row kept whole at its own
// width is decoded straight into place.
void decode_row(ByteSource& src, const RowLayout& layout, uint8_t* dest) {
  if (layout.left == 0 && layout.right == 0 && layout.width == layout.target_width) {
    decode_gif_pixels(src, dest, layout.width);
    return;
  }
  const int32_t pixels = layout.left + layout.width + layout.right;
  SampleStep step = start_sampling(layout.width, layout.target_width);
  int32_t x = 0;
  for (int32_t start = 0; start < pixels; start += run_size) {
    const int32_t n = pixels - start < run_size ? pixels - start : run_size;
    decode_gif_pixels(src, run, n);
    // Columns start .. start + n - 1 of the file row are in the run.
    for (; x < layout.target_width && layout.left + step.source < start + n; ++x, next_sample(step))
      dest[x] = run[layout.left + step.source - start];
  }
}

// ---- Interlaced images ----------------------------------------------------
//
// An interlaced image stores its rows in four passes: rows 0, 8, 16, ...;
// then 4, 12, ...; then 2, 6, 10, ...; then 1, 3, 5, .... The LZW stream runs
// on across the passes, so the decoder state at the start of a pass is that
// at the end of the one before. Each pass has a decoder of its own (tables,
// bit reader, stream position), and the row loop's next row is decoded by
// the decoder of its pass: memory is four decoders, whatever the image size.
//
// The decoders of passes 2 to 4 start where the data of the passes before
// them end, which only decoding finds: a scout decoder goes through passes
// 1 to 3 once, without output, the first time that a row of a later pass is
// due, and leaves a copy of its state at the start of passes 2 and 3; at the
// start of pass 4 it is that pass's decoder. Decoding work is thus about 1.5
// times that of the plain image; a run that reads row 0 alone needs no scout.
//
// The decoders read one file at their own positions, each through a stream
// of its own on the same descriptor, whose offset is set back before every
// row. A source that cannot seek (a pipe) is first copied to a temporary
// file, from the first sub-block up to the block terminator.

constexpr int pass_count = 4;
static_assert(pass_count == decoder_count, "a decoder for each pass");
constexpr int32_t pass_first_row[pass_count] = {0, 4, 2, 1};
constexpr int32_t pass_row_step[pass_count] = {8, 8, 4, 2};

// The pass that holds display row y.
constexpr int pass_of_row(int32_t y) { return y % 8 == 0 ? 0 : y % 8 == 4 ? 1 : y % 4 == 2 ? 2 : 3; }
static_assert(pass_of_row(0) == 0 && pass_of_row(12) == 1 && pass_of_row(6) == 2 && pass_of_row(7) == 3);

int32_t rows_in_pass(int pass, int32_t height) {
  const int32_t first = pass_first_row[pass];
  return height > first ? (height - first + pass_row_step[pass] - 1) / pass_row_step[pass] : 0;
}

// Everything one decoder carries from one row to the next: the module's
// decoder variables, saved while another decoder works, and its stream.
struct DecoderState {
  BitReader bits;
  bool ended = false;
  int16_t size = 0;
  int16_t next = 0;
  int16_t previous = -1;
  DecoderTables tables;
  int16_t pos = 0;
  int16_t depth = 0;
  ByteSource* src = nullptr;
};

bool interlaced = false;
int32_t file_width = 0;  // pixels a row, the trimmed columns included
int32_t file_height = 0; // rows of the image
int32_t next_row = 0;    // the display row that the next read_gif_row delivers
int64_t data_start = 0;  // file offset of the first sub-block
DecoderState decoders[pass_count];
int passes_found = 1; // passes whose decoder stands ready: 1 .. 4
int working_pass = 0; // the pass whose decoder the module variables hold
DecoderState scout;   // at the start of pass `passes_found`, while below 4
bool scout_started = false;
DecoderTables pass_tables[pass_count - 1]; // of passes 2, 3 and 4 (the scout's)

void save_decoder(DecoderState& d) {
  d.bits = bit_reader;
  d.ended = data_ended;
  d.size = code_size;
  d.next = next_code;
  d.previous = previous_code;
  d.pos = stack_pos;
  d.depth = stack_depth;
}

void load_decoder(const DecoderState& d) {
  bit_reader = d.bits;
  data_ended = d.ended;
  code_size = d.size;
  next_code = d.next;
  previous_code = d.previous;
  use_tables(d.tables);
  stack_pos = d.pos;
  stack_depth = d.depth;
}

// The file offset of the next byte that the stream hands out.
int64_t stream_offset(const ByteSource& s) { return s.buffer_start + (s.pos - s.buffer); }

// Sets the shared descriptor's offset to where the stream's next refill
// must read: just past what its buffer holds.
void resume_stream(const ByteSource& s) {
  ::lseek(s.fd, static_cast<off_t>(s.buffer_start + (s.end - s.buffer)), SEEK_SET);
}

// Stream k of the passes, on the descriptor of `of`, at `offset`. The
// streams of passes 2, 3 and 4 are made at the first interlaced image, so a
// run that reads none never touches their pages (three page faults, a
// measurable share of a small conversion).
ByteSource& pass_stream(int k, const ByteSource& of, int64_t offset) {
  static ByteSource pass_sources[pass_count - 1];
  ByteSource& s = pass_sources[k];
  attach_source(s, of.fd);
  if (!seek_source(s, offset)) data_error(); // a seekable descriptor takes any offset
  return s;
}

// A copy of the scout's state, tables and stream position, for pass `pass`.
void copy_scout_to(int pass) {
  DecoderState& d = decoders[pass];
  const DecoderTables& from = scout.tables;
  const DecoderTables& to = pass_tables[pass - 1];
  const auto entries = static_cast<size_t>(scout.next); // every entry written since the last reset
  std::memcpy(to.table, from.table, entries * sizeof(DecodeEntry));
  std::memcpy(to.stack, from.stack, stack_size);
  d = scout;
  d.tables = to;
  d.src = &pass_stream(pass - 1, *scout.src, stream_offset(*scout.src));
}

// Runs the scout through pass `passes_found`, whose decoder then stands
// ready. The module variables hold the scout meanwhile.
void scout_one_pass() {
  load_decoder(scout);
  ByteSource& s = *scout.src;
  resume_stream(s);
  int64_t left = int64_t{rows_in_pass(passes_found - 1, file_height)} * file_width;
  while (left > 0) {
    const int32_t n = left < run_size ? static_cast<int32_t>(left) : run_size;
    decode_gif_pixels(s, run, n);
    left -= n;
  }
  save_decoder(scout);
  if (passes_found < pass_count - 1)
    copy_scout_to(passes_found);
  else
    decoders[passes_found] = scout;
  ++passes_found;
}

// Makes the decoder of `pass` ready, running the scout as far as needed.
void find_pass(int pass) {
  if (pass < passes_found) return;
  save_decoder(decoders[working_pass]);
  if (!scout_started) {
    // The scout starts as pass 1 did: empty tables at the first sub-block.
    scout = DecoderState{};
    scout.tables = pass_tables[pass_count - 2];
    scout.src = &pass_stream(pass_count - 2, *decoders[0].src, data_start);
    use_tables(scout.tables);
    reset_code_bits();
    reset_lzw_decoder();
    save_decoder(scout);
    scout_started = true;
  }
  while (passes_found <= pass) scout_one_pass();
  load_decoder(decoders[working_pass]);
}

// Makes the decoder of `pass` the working one; gives its stream.
ByteSource& work_on_pass(int pass) {
  if (pass != working_pass) {
    save_decoder(decoders[working_pass]);
    load_decoder(decoders[pass]);
    working_pass = pass;
  }
  ByteSource& s = *decoders[pass].src;
  resume_stream(s);
  return s;
}

// Copies the image data of a stream that cannot seek, from the count byte
// of the first sub-block through the block terminator (or up to the end of
// the data, which the decoders then meet), to an anonymous temporary file,
// and makes `src` read that copy from its start. No sound stream is longer
// than three bytes a pixel: every code is at most 12 bits and yields a
// pixel, and a clear code needs a code after it; longer data are the data
// error, which bounds the copy by the image size.
void copy_image_data(ByteSource& src, const char* source_name) {
  const int64_t limit = 3 * int64_t{file_width} * file_height + 64;
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr) fail_with_usage(msg::cannot_open, source_name, std::strerror(errno));
  int64_t data_bytes = 0;
  uint8_t block[256];
  // Each round copies one sub-block, at least its count byte.
  for (int count = get8(src); count >= 0; count = get8(src)) {
    block[0] = static_cast<uint8_t>(count);
    const int32_t got = count > 0 ? read_source_block(src, block + 1, count) : 0;
    std::fwrite(block, 1, static_cast<size_t>(got) + 1, copy);
    data_bytes += got;
    if (data_bytes > limit) data_error();
    if (count == 0 || got < count) break; // the terminator, or the end of the data
  }
  const int fd = ::fileno(copy);
  if (std::fflush(copy) != 0 || std::ferror(copy) || ::lseek(fd, 0, SEEK_SET) != 0)
    fail_with_usage(msg::cannot_open, source_name, std::strerror(errno));
  // The copy lives for the rest of the run; the pipe is left alone.
  attach_source(src, fd);
}

void start_interlace(bool is_interlaced, ByteSource& src, const ImageDesc& desc, const char* source_name) {
  interlaced = is_interlaced;
  // A side of 0 or above 32767 (negative here) is refused by the geometry
  // step before any row is read: nothing to ready, nothing to copy.
  if (!interlaced || desc.width <= 0 || desc.height <= 0) return;
  file_width = desc.width;
  file_height = desc.height;
  if (!source_is_seekable(src)) copy_image_data(src, source_name);
  if (pass_tables[0].table == nullptr)
    for (int k = 0; k < pass_count - 1; ++k) pass_tables[k] = allocate_tables(k + 1);
  data_start = stream_offset(src);
  next_row = 0;
  passes_found = 1;
  working_pass = 0;
  scout_started = false;
  decoders[0] = DecoderState{};
  decoders[0].tables = primary_tables;
  decoders[0].src = &src;
  save_decoder(decoders[0]);
}

} // namespace

void read_gif_row(ByteSource& src, const RowLayout& layout, uint8_t* dest) {
  if (!interlaced) {
    decode_row(src, layout, dest);
    return;
  }
  // Display rows from the top; the row loop never asks for more than the
  // image has.
  const int pass = pass_of_row(next_row++);
  find_pass(pass);
  decode_row(work_on_pass(pass), layout, dest);
}

} // namespace rastrel
