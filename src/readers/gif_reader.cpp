// SPDX-License-Identifier: MIT
// GIF sources: the screen descriptor, the colour table (or a gray ramp in its
// place), the extension blocks before the first image, the image descriptor
// with an optional local table, and the LZW decoders (readers/lzw_decoder)
// that hand out palette indices a run at a time. An interlaced image is read
// in display order by one decoder per pass (see the interlace section
// below).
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
#include <cstring>

#include "core/messages.h"
#include "core/services.h"
#include "core/source_palette.h"
#include "readers/lzw_decoder.h"

namespace rastrel {
namespace {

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

// ---- the decoders ---------------------------------------------------------
//
// A plain image has one decoder, an interlaced one a decoder per pass (see
// below), passes[0] being the plain image's. The tables are 64 KiB each,
// more than one allocation block holds, so they are module storage; a table
// that is never used is never touched. The pixel stacks are taken at the
// first image that needs them and reused by any later one.

constexpr int pass_count = 4;
alignas(64) LzwEntry decode_tables[pass_count][lzw_table_size];
uint8_t* pixel_stacks[pass_count] = {};
LzwDecoder passes[pass_count];

// Gives decoder `d` the blocks of decoder k.
void give_blocks(LzwDecoder& d, int k) {
  if (pixel_stacks[k] == nullptr) pixel_stacks[k] = static_cast<uint8_t*>(checked_far_alloc(lzw_stack_size));
  d.table = decode_tables[k];
  d.stack = pixel_stacks[k];
}

constexpr int32_t run_size = 4096;
uint8_t run[run_size];

// The pixels are decoded a run at a time into a small buffer, and the sampled
// ones are picked out as their columns go by; a row kept whole at its own
// width is decoded straight into place.
void decode_row(LzwDecoder& d, const RowLayout& layout, uint8_t* dest) {
  if (layout.left == 0 && layout.right == 0 && layout.width == layout.target_width) {
    decode_lzw_pixels(d, dest, layout.width);
    check_lzw_limit(d);
    return;
  }
  const int32_t pixels = layout.left + layout.width + layout.right;
  SampleStep step = start_sampling(layout.width, layout.target_width);
  int32_t x = 0;
  for (int32_t start = 0; start < pixels; start += run_size) {
    const int32_t n = pixels - start < run_size ? pixels - start : run_size;
    decode_lzw_pixels(d, run, n);
    // Columns start .. start + n - 1 of the file row are in the run.
    for (; x < layout.target_width && layout.left + step.source < start + n; ++x, next_sample(step))
      dest[x] = run[layout.left + step.source - start];
  }
  check_lzw_limit(d);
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
// due, and leaves a copy of itself at the start of passes 2 and 3; at the
// start of pass 4 it is that pass's decoder. Decoding work is thus about 1.5
// times that of the plain image; a run that reads row 0 alone needs no scout.
//
// The decoders read one file at their own positions, each through a stream
// of its own. A source that cannot seek (a pipe) is read through a spool of
// its image data, which grows only as far as the decoders read (the scout
// reads it as it is made).
//
// No sound stream is longer than three bytes a pixel: every code is at most
// 12 bits and yields a pixel, and a clear code needs a code after it. The
// codes of an interlaced image may use that many data bytes and 64 more;
// beyond, they are the data error, from a file and from a pipe alike, so
// that an endless stream ends and its spool stays small.

constexpr int32_t pass_first_row[pass_count] = {0, 4, 2, 1};
constexpr int32_t pass_row_step[pass_count] = {8, 8, 4, 2};

// The pass that holds display row y.
constexpr int pass_of_row(int32_t y) { return y % 8 == 0 ? 0 : y % 8 == 4 ? 1 : y % 4 == 2 ? 2 : 3; }
static_assert(pass_of_row(0) == 0 && pass_of_row(12) == 1 && pass_of_row(6) == 2 && pass_of_row(7) == 3);

int32_t rows_in_pass(int pass, int32_t height) {
  const int32_t first = pass_first_row[pass];
  return height > first ? (height - first + pass_row_step[pass] - 1) / pass_row_step[pass] : 0;
}

// The reading of an interlaced image: where the decoders stand.
struct Interlace {
  bool on = false;
  int32_t file_width = 0;  // pixels a row, the trimmed columns included
  int32_t file_height = 0; // rows of the image
  int32_t next_row = 0;    // the display row that the next read_gif_row delivers
  int64_t data_start = 0;  // stream offset of the first sub-block
  int passes_found = 1;    // passes whose decoder stands ready: 1 .. 4
  bool scout_started = false;
};
Interlace interlace;
// At the start of pass `passes_found` while that is below 4; then the
// decoder of pass 4, whose blocks and stream it uses from the start.
LzwDecoder scout;
Spool image_data_copy; // of a pipe

// The stream offset of the next byte that the stream hands out.
int64_t stream_offset(const ByteSource& s) { return s.buffer_start + (s.pos - s.buffer); }

// The streams of the passes: pass 1 reads the source itself unless it is a
// pipe. They are made at the first interlaced image, so a run that reads
// none never touches their pages (page faults are a measurable share of a
// small conversion).
ByteSource& pass_source(int k) {
  static ByteSource pass_sources[pass_count];
  return pass_sources[k];
}

// Stream k (1..3) of the passes, on the source of `of`, at `offset`.
ByteSource& pass_stream(int k, const ByteSource& of, int64_t offset) {
  ByteSource& s = pass_source(k);
  if (!open_stream_at(s, of, offset)) data_error(); // a seekable source takes any offset
  return s;
}

// Runs the scout through pass `passes_found`, whose decoder then stands
// ready: a copy of the scout, with blocks and a stream of its own, or, for
// pass 4, the scout itself.
void scout_one_pass() {
  Interlace& il = interlace;
  int64_t left = int64_t{rows_in_pass(il.passes_found - 1, il.file_height)} * il.file_width;
  while (left > 0) {
    const int32_t n = left < run_size ? static_cast<int32_t>(left) : run_size;
    decode_lzw_pixels(scout, run, n);
    check_lzw_limit(scout);
    left -= n;
  }
  LzwDecoder& d = passes[il.passes_found];
  if (il.passes_found < pass_count - 1) {
    give_blocks(d, il.passes_found);
    d.src = &pass_stream(il.passes_found, *scout.src, stream_offset(*scout.src));
    copy_lzw_decoder(d, scout);
  } else {
    d = scout;
  }
  ++il.passes_found;
}

// Makes the decoder of `pass` ready, running the scout as far as needed.
void find_pass(int pass) {
  Interlace& il = interlace;
  if (pass < il.passes_found) return;
  if (!il.scout_started) {
    // The scout starts as pass 1 did: empty tables at the first sub-block.
    const LzwDecoder& first = passes[0];
    give_blocks(scout, pass_count - 1);
    ByteSource& s = pass_stream(pass_count - 1, *first.src, il.data_start);
    start_lzw_decoder(scout, s, std::countr_zero(static_cast<unsigned>(first.clear_code)), first.pixel_maxval);
    limit_lzw_data(scout, first.bits.limit);
    il.scout_started = true;
  }
  while (il.passes_found <= pass) scout_one_pass();
}

// Readies the reading of an interlaced image, or turns it off for a plain
// one; `src` stands at the first sub-block of the image data.
void start_interlace(bool is_interlaced, ByteSource& src, const ImageDesc& desc) {
  Interlace& il = interlace;
  il.on = is_interlaced;
  // A side of 0 or above 32767 (negative here) is refused by the geometry
  // step before any row is read: nothing to ready, nothing to copy.
  if (!il.on || desc.width <= 0 || desc.height <= 0) return;
  il.file_width = desc.width;
  il.file_height = desc.height;
  limit_lzw_data(passes[0], 3 * int64_t{il.file_width} * il.file_height + 64);
  il.data_start = stream_offset(src);
  if (!source_is_seekable(src)) {
    Spool& copy = image_data_copy;
    create_spool(copy, il.data_start);
    copy.feed = &src; // the pipe is read no further than the spool grows
    ByteSource& first = pass_source(0);
    attach_spool(first, copy, il.data_start);
    passes[0].src = &first;
  }
  il.next_row = 0;
  il.passes_found = 1;
  il.scout_started = false;
}

} // namespace

void read_gif_header(ByteSource& src, ImageDesc& desc) {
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

  give_blocks(passes[0], 0);

  // Codes of 12 bits at most: above 11 the clear code and its roots do not
  // fit the table. Real files use up to 11 with small palettes.
  int min_code_size = get8(src);
  if (min_code_size < 2 || min_code_size > 11) unsupported();

  start_lzw_decoder(passes[0], src, min_code_size, maxval);
  desc.pixel_class = CLASS_INDEXED;
  desc.maxval = maxval;
  start_interlace((image_flags & 0x40) != 0, src, desc);
}

void read_gif_row(const RowLayout& layout, uint8_t* dest) {
  if (!interlace.on) {
    decode_row(passes[0], layout, dest);
    return;
  }
  // Display rows from the top; the row loop never asks for more than the
  // image has.
  const int pass = pass_of_row(interlace.next_row++);
  find_pass(pass);
  decode_row(passes[pass], layout, dest);
}

} // namespace rastrel
