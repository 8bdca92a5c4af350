// SPDX-License-Identifier: MIT
// The GIF LZW decoder: variable-width codes, least significant bit first,
// taken from the data sub-blocks of a stream and handed out as palette
// indices a run at a time. Each decoder is one record; a reader may keep
// several (the passes of an interlaced image) and hand a decoder's state to
// another by copying the record and its table.
//
// The decoder trusts nothing in the data: every code is checked against the
// entries written since the last clear code, every pixel against the colour
// table, and a code that needs bits from beyond the end of the image data is
// refused. Each of these is the GIF data error ("! GIF データーエラー\n",
// exit status 255), which ends the run where it is found.
#pragma once

#include <cstdint>

#include "core/byte_source.h"

namespace rastrel {

// A code's string is kept as a chain of whole 8-pixel chunks and a tail of 1
// to 8 pixels: the tail in the entry itself, the chain from its prefix, a
// code whose string is the string without its tail (a multiple of 8 pixels
// long). A string is thus written 8 pixels at a time, and nearly every
// string of a real image is a single chunk. An entry is two words, so that
// one cache line holds all that a code needs and an entry is made and read
// with two stores and two loads.
struct LzwEntry {
  uint64_t tail; // the tail, pixel j in bits 8j .. 8j + 7; 0 above its last pixel
  uint64_t link; // length in bits 0-15, first pixel 16-23, prefix 32-47, the entry's own code 48-63
};
static_assert(sizeof(LzwEntry) == 16, "an entry is two words");

inline constexpr int16_t lzw_table_size = 4096; // codes 0..4095, at most 12 bits wide
inline constexpr int16_t lzw_stack_size = 4096; // longer than any string

// The data bytes of the sub-blocks are staged, without their count bytes,
// in a small buffer, from which the bits are taken a word at a time without
// a branch. Only bytes that the stream already holds are staged ahead; a
// byte that must be read from the file is read only when a code needs it,
// so nothing past the block terminator is ever read, and nothing at all
// from a pipe before it is needed.
inline constexpr int32_t lzw_stage_size = 256;
struct LzwBitReader {
  // The unread bits, least significant first: bit_count of them, and above
  // them either 0 or the bits of the staged bytes that follow, which the
  // next word load ORs in again unchanged.
  uint64_t bits = 0;
  int32_t bit_count = 0;       // 0..63
  int16_t block_remaining = 0; // bytes of the current data sub-block not yet staged
  int16_t taken = 0;           // stage[taken .. staged - 1] are not yet in bits
  int16_t staged = 0;
  // Set for good once the block terminator or the end of the file has been
  // met where image data were expected; no byte is read after that.
  bool ended = false;
  // Data bytes (count bytes not counted) moved into the stage or straight
  // into `bits` so far, and how many the codes may use at most.
  int64_t fed = 0;
  int64_t limit = INT64_MAX;
  uint8_t stage[lzw_stage_size] = {};
};

// One decoder: its bit reader, its stream, its table and pixel stack (blocks
// that the owner provides, lzw_table_size entries and lzw_stack_size bytes)
// and where it stands in the code stream.
struct LzwDecoder {
  LzwBitReader bits;
  ByteSource* src = nullptr;
  LzwEntry* table = nullptr;
  uint8_t* stack = nullptr;
  int16_t clear_code = 4;
  int16_t code_size = 3;
  int16_t next_code = 6;
  int16_t previous_code = -1; // -1 after a reset: the next code must be a root
  int16_t pixel_maxval = 1;   // largest valid index: the colour table in force
  // The part of the last string that did not fit the caller's run: pixels
  // stack_pos .. stack_pos + stack_depth - 1 of the stack, in order.
  int16_t stack_pos = 0;
  int16_t stack_depth = 0;
};

// Readies `d` for the image data that `src` stands at, with codes of minimum
// size `min_code_size` (2..11) and valid indices 0..pixel_maxval; its table
// and stack are kept.
void start_lzw_decoder(LzwDecoder& d, ByteSource& src, int min_code_size, int16_t pixel_maxval);

// Bounds the data that the codes of `d` may use, from the first sub-block
// on, to `bytes` data bytes (count bytes not counted): a code that needs a
// bit beyond them is the data error. The bound holds for any copy made
// after it is set.
void limit_lzw_data(LzwDecoder& d, int64_t bytes);

// The data error when the codes read so far have used more data than the
// bound allows. decode_lzw_pixels checks the bound where it reads more data;
// a caller checks it at fixed points (after each row), so that the run ends
// in the same row however the data were buffered.
void check_lzw_limit(const LzwDecoder& d);

// Copies the state of `from` into `to`, whose own table, stack and stream
// are kept: the entries written since the last clear code and the pixel
// stack are copied into to's blocks.
void copy_lzw_decoder(LzwDecoder& to, const LzwDecoder& from);

// The next n pixel indices (n >= 1) of the image to out[0 .. n - 1]. Codes
// are read only when the pixels before them are needed.
void decode_lzw_pixels(LzwDecoder& d, uint8_t* out, int32_t n);

} // namespace rastrel
