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
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/messages.h"
#include "core/services.h"
#include "core/source_palette.h"

namespace rastrel {
namespace {

// A code's string is kept as a chain of whole 8-pixel chunks and a tail of 1
// to 8 pixels: the tail in the tail tables, the chain from `prefix`, a code
// whose string is the string without its tail (a multiple of 8 pixels long).
// A string is thus written 8 pixels at a time, and nearly every string of a
// real image is a single chunk.
struct DecodeEntry {
  uint16_t prefix; // code of the string without its tail; 0 when there is none
  uint16_t length; // pixels in the string: 1 for a root, 1 more than the previous string for the others
};
static_assert(sizeof(DecodeEntry) == 4, "the decode table is 4096 entries of 4 bytes");

constexpr int16_t table_size = 4096; // codes 0..4095, at most 12 bits wide
constexpr int16_t stack_size = 4096;

// The tail of each code's string, 8 bytes in pixel order split into two
// tables of 4 bytes per code (16384 bytes each); the bytes past the tail's
// length are 0. For a root, the low 8 bits of the code itself (roots above
// 255 are never valid pixels, so that byte is never used).
struct TailTables {
  uint8_t* low = nullptr;  // pixels 0..3 of the tail, at 4 * code
  uint8_t* high = nullptr; // pixels 4..7
};

// Bit reader: the bits not yet taken, least significant first. The data are
// taken a sub-block at a time, a sub-block's count byte just before its first
// data byte is needed, so nothing past the block terminator is ever read.
struct BitReader {
  uint64_t bits = 0;           // bit_count unread bits; the bits above them are 0
  int32_t bit_count = 0;       // 0..63
  int16_t block_remaining = 0; // bytes left in the current data sub-block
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
int16_t first_character = 0;
int16_t pixel_maxval = 1; // largest valid index: the colour table in force
DecodeEntry* decode_table = nullptr;
TailTables string_tail;
uint8_t* string_first = nullptr; // the first pixel of each code's string
// The part of the last string that did not fit the caller's run: pixels
// stack_pos .. stack_pos + stack_depth - 1 of pixel_stack, in order.
uint8_t* pixel_stack = nullptr;
int16_t stack_pos = 0;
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

// Slow path of read_code_bits, on bit_reader: bytes one at a time, across
// sub-block boundaries, until n bits are there or the data have ended.
void fill_code_bits_slow(ByteSource& src, int32_t n) {
  BitReader& r = bit_reader;
  // At most n / 8 + 1 <= 2 bytes: each adds 8 bits.
  while (r.bit_count < n) {
    int c = read_data_byte(src, r.block_remaining);
    if (c < 0) return;
    r.bits |= static_cast<uint64_t>(c) << r.bit_count;
    r.bit_count += 8;
  }
}

// The next n bits (1..12) of the data, least significant bit first; -1 when
// any of them lies past the end of the image data. When the current
// sub-block and the input buffer both hold 8 more bytes, as many whole bytes
// as fit are taken at once. `r` is the caller's copy of bit_reader, whose
// address is never taken, so that it can live in registers.
inline int read_code_bits(ByteSource& src, BitReader& r, int32_t n) {
  if (r.bit_count < n) {
    if (r.block_remaining >= 8 && src.end - src.pos >= 8) {
      const uint8_t* p = src.pos;
      uint64_t w = uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24 |
                   uint64_t{p[4]} << 32 | uint64_t{p[5]} << 40 | uint64_t{p[6]} << 48 | uint64_t{p[7]} << 56;
      // bit_count < n <= 12, so 6 or 7 whole bytes fit below bit 63.
      const int32_t take = (63 - r.bit_count) >> 3;
      r.bits |= (w & ((uint64_t{1} << (8 * take)) - 1)) << r.bit_count;
      r.bit_count += 8 * take;
      src.pos += take;
      r.block_remaining = static_cast<int16_t>(r.block_remaining - take);
    } else {
      bit_reader = r;
      fill_code_bits_slow(src, n);
      r = bit_reader;
      if (r.bit_count < n) return -1;
    }
  }
  const int code = static_cast<int>(r.bits & ((uint64_t{1} << n) - 1));
  r.bits >>= n;
  r.bit_count -= n;
  return code;
}

// Empties the bit reader for a new image.
void reset_code_bits() {
  bit_reader = BitReader{};
  data_ended = false;
}

// Four tail bytes as one word in memory order: byte j of the word sits at
// bit byte_shift(j).
constexpr int byte_shift(int j) { return std::endian::native == std::endian::little ? 8 * j : 8 * (3 - j); }
inline uint32_t load_word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
inline void store_word(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// Empties the decode table to its roots. The first character keeps its value.
void reset_lzw_decoder() {
  for (int16_t c = 0; c < clear_code; ++c) {
    const auto pixel = static_cast<uint8_t>(c & 0xFF);
    decode_table[c] = {0, 1};
    string_first[c] = pixel;
    store_word(string_tail.low + 4 * c, uint32_t{pixel} << byte_shift(0));
    store_word(string_tail.high + 4 * c, 0);
  }
  next_code = static_cast<int16_t>(clear_code + 2);
  code_size = 1;
  while ((1 << code_size) <= clear_code) ++code_size; // m + 1
  previous_code = -1;
  stack_depth = 0;
}

// The next code at which the code size grows: 2^size, or never once codes
// are 12 bits wide.
constexpr int32_t widen_point(int32_t size) { return (1 << size) < table_size ? 1 << size : table_size + 1; }

[[noreturn]] void data_error() { fail(msg::gif_data_error, 255); }

// Writes the string of table code `code`, whose tail starts at pixel
// `offset` (the length - 1 rounded down to a multiple of 8), to dest[0 ..
// offset + 7]: the string's pixels, then zeros up to the end of the chunk.
//
// Why no unwritten entry is ever read: a code gets here only if it is below
// next code (written since the last reset); every entry's prefix is a lower
// code written before it, whose string is the entry's without its tail, so
// the walk takes exactly offset / 8 prefix steps.
inline void write_string(const DecodeEntry* table, TailTables tails, uint8_t* dest, int32_t code, int32_t offset) {
  std::memcpy(dest + offset, tails.low + 4 * code, 4);
  std::memcpy(dest + offset + 4, tails.high + 4 * code, 4);
  int32_t current = table[code].prefix;
  // At most 510 more chunks: bounded whatever the table holds.
  for (int32_t k = offset - 8; k >= 0; k -= 8) {
    std::memcpy(dest + k, tails.low + 4 * current, 4);
    std::memcpy(dest + k + 4, tails.high + 4 * current, 4);
    current = table[current].prefix;
  }
}

// A string that does not fit the run with its chunk padding: written to the
// pixel stack, and as much of it as fits copied to dest[0 .. room - 1]; the
// rest waits on the stack. Gives the number of pixels copied.
int32_t write_string_to_stack(const DecodeEntry* table, TailTables tails, uint8_t* dest, int32_t room,
                              int32_t code) {
  const int32_t length = table[code].length;
  write_string(table, tails, pixel_stack, code, (length - 1) & ~7); // length < 4096: within the stack
  const int32_t run = length < room ? length : room;
  std::memcpy(dest, pixel_stack, static_cast<size_t>(run));
  stack_pos = static_cast<int16_t>(run);
  stack_depth = static_cast<int16_t>(length - run);
  return run;
}

// Makes entry `code`: the string of `previous` followed by `pixel`. Without
// branches on the tail length, which varies from code to code.
inline void add_entry(DecodeEntry* table, TailTables tails, uint8_t* firsts, int32_t code, int32_t previous,
                      int32_t pixel) {
  const DecodeEntry p = table[previous];
  const uint32_t used = p.length & 7; // pixels in the previous tail, 0 when it is full
  // The tail as one 64-bit word, the high table's word above the low one's.
  const uint64_t tail = uint64_t{load_word(tails.high + 4 * previous)} << 32 | load_word(tails.low + 4 * previous);
  const uint64_t keep = uint64_t{0} - uint64_t{used != 0}; // all ones, or 0 to start a new tail
  const int shift = static_cast<int>(used & 4) * 8 + byte_shift(static_cast<int>(used & 3));
  const uint64_t made = (tail & keep) | uint64_t(static_cast<uint32_t>(pixel)) << shift;
  store_word(tails.low + 4 * code, static_cast<uint32_t>(made));
  store_word(tails.high + 4 * code, static_cast<uint32_t>(made >> 32));
  table[code] = {used != 0 ? p.prefix : static_cast<uint16_t>(previous), static_cast<uint16_t>(p.length + 1)};
  firsts[code] = firsts[previous];
}

// The blocks of one decoder: its table, string tails and first pixels, and
// its pixel stack. The decoder at work uses them through decode_table,
// string_tail, string_first and pixel_stack.
struct DecoderTables {
  DecodeEntry* table = nullptr;
  TailTables tails;
  uint8_t* firsts = nullptr;
  uint8_t* stack = nullptr;
};
DecoderTables primary_tables; // the decoder of a plain image, and of pass 1

DecoderTables allocate_tables() {
  DecoderTables t;
  t.table = static_cast<DecodeEntry*>(checked_far_alloc(static_cast<int16_t>(table_size * sizeof(DecodeEntry))));
  t.tails.low = static_cast<uint8_t*>(checked_far_alloc(4 * table_size));
  t.tails.high = static_cast<uint8_t*>(checked_far_alloc(4 * table_size));
  t.firsts = static_cast<uint8_t*>(checked_far_alloc(table_size));
  t.stack = static_cast<uint8_t*>(checked_far_alloc(stack_size));
  return t;
}

void use_tables(const DecoderTables& t) {
  decode_table = t.table;
  string_tail = t.tails;
  string_first = t.firsts;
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
  if (primary_tables.table == nullptr) primary_tables = allocate_tables();
  use_tables(primary_tables);
  stack_depth = 0;

  // Codes of 12 bits at most: above 11 the clear code and its roots do not
  // fit the table. Real files use up to 11 with small palettes.
  int min_code_size = get8(src);
  if (min_code_size < 2 || min_code_size > 11) unsupported();
  clear_code = static_cast<int16_t>(1 << min_code_size);

  reset_code_bits();
  reset_lzw_decoder();
  pixel_maxval = maxval;
  desc.pixel_class = CLASS_INDEXED;
  desc.maxval = maxval;
  start_interlace((image_flags & 0x40) != 0, src, desc, source_name);
}

namespace {

// Codes are read only when the pixels before them are needed: each code's
// string goes straight into `out` when it fits, else onto the pixel stack,
// whose rest is handed out first at the next call. The decoder's state is
// kept in locals for the loop and stored back on the way out.
void decode_gif_pixels(ByteSource& src, uint8_t* out, int32_t n) {
  int32_t i = 0;
  if (stack_depth > 0) {
    const int32_t run = stack_depth < n ? stack_depth : n;
    std::memcpy(out, pixel_stack + stack_pos, static_cast<size_t>(run));
    stack_pos = static_cast<int16_t>(stack_pos + run);
    stack_depth = static_cast<int16_t>(stack_depth - run);
    i = run;
  }
  if (i >= n) return;

  BitReader r = bit_reader;
  int32_t size = code_size;
  int32_t widen_at = widen_point(size);
  int32_t next = next_code;
  int32_t previous = previous_code;
  int32_t first = first_character;
  const int32_t clear = clear_code;
  // Roots from root_limit up are not in the colour table; they and the clear
  // and end codes, clear .. clear + 1, are the codes below next that are not
  // pixels.
  const int32_t root_limit = pixel_maxval < clear ? pixel_maxval + 1 : clear;
  const auto invalid_span = static_cast<uint32_t>(clear + 1 - root_limit);
  // Locals, which the pixel stores cannot alias.
  DecodeEntry* const table = decode_table;
  const TailTables tails = string_tail;
  uint8_t* const firsts = string_first;
  uint8_t* dest = out + i;
  uint8_t* const end = out + n;

  // Each round hands out at least one pixel or takes a clear code, and each
  // clear code takes at least 3 bits of the finite data.
  while (dest < end) {
    const int code = read_code_bits(src, r, size);
    if (code < 0) data_error(); // the data end before the last pixel
    if (code == clear) {
      reset_lzw_decoder();
      size = code_size;
      widen_at = widen_point(size);
      next = next_code;
      previous = -1;
      continue;
    }
    if (previous < 0) {
      // First code after a reset, or of the stream: the roots are in the
      // table, but there is no string to extend, so only a root makes sense.
      // Checked whole, before it becomes a byte.
      if (code >= clear || code > pixel_maxval) data_error();
      *dest++ = static_cast<uint8_t>(code);
      previous = code;
      first = code;
      continue;
    }
    // A root outside the colour table, the end code before the last pixel, or
    // a code not yet in the table.
    if (static_cast<uint32_t>(code - root_limit) <= invalid_span || code > next) data_error();
    // The code's first pixel; for next code itself, the string of the
    // previous code followed by its own first pixel, that of the previous.
    const int32_t code_first = code == next ? first : firsts[code];
    if (next < table_size) {
      // The previous string followed by the first pixel of this one. Made
      // before the string is written, so that next code reads like any other.
      add_entry(table, tails, firsts, next, previous, code_first);
      ++next;
      if (next >= widen_at) { // 12 bits at most
        ++size;
        widen_at = widen_point(size);
      }
    }
    // length <= next - clear < 4096 = stack_size: each entry is one pixel
    // longer than the previous string, a lower code.
    const int32_t length = table[code].length;
    const int32_t offset = (length - 1) & ~7;
    if (offset + 8 <= end - dest) {
      write_string(table, tails, dest, code, offset);
      dest += length;
    } else {
      dest += write_string_to_stack(table, tails, dest, static_cast<int32_t>(end - dest), code);
    }
    first = code_first;
    previous = code;
  }

  bit_reader = r;
  code_size = static_cast<int16_t>(size);
  next_code = static_cast<int16_t>(next);
  previous_code = static_cast<int16_t>(previous);
  first_character = static_cast<int16_t>(first);
}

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
  int16_t first = 0;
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
ByteSource pass_sources[pass_count - 1];   // the streams of passes 2, 3 and 4

void save_decoder(DecoderState& d) {
  d.bits = bit_reader;
  d.ended = data_ended;
  d.size = code_size;
  d.next = next_code;
  d.previous = previous_code;
  d.first = first_character;
  d.pos = stack_pos;
  d.depth = stack_depth;
}

void load_decoder(const DecoderState& d) {
  bit_reader = d.bits;
  data_ended = d.ended;
  code_size = d.size;
  next_code = d.next;
  previous_code = d.previous;
  first_character = d.first;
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

// Stream k of the passes, on the descriptor of `of`, at `offset`.
ByteSource& pass_stream(int k, const ByteSource& of, int64_t offset) {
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
  std::memcpy(to.tails.low, from.tails.low, 4 * entries);
  std::memcpy(to.tails.high, from.tails.high, 4 * entries);
  std::memcpy(to.firsts, from.firsts, entries);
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
  if (copy == nullptr) fail_with_usage(msg::cannot_open, source_name);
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
    fail_with_usage(msg::cannot_open, source_name);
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
    for (DecoderTables& t : pass_tables) t = allocate_tables();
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
