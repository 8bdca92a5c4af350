// SPDX-License-Identifier: MIT
#include "readers/lzw_decoder.h"

#include <cstring>

#include "core/byte_order.h"
#include "core/cpu_features.h"
#include "core/messages.h"
#include "core/services.h"

namespace rastrel {
namespace {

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

[[noreturn]] void data_error() { fail(msg::gif_data_error, 255); }

// One byte of image data, reading a sub-block's count byte just before its
// first data byte; -1 from the block terminator or the end of the file on.
int read_data_byte(ByteSource& src, LzwBitReader& r) {
  if (r.ended) return -1;
  if (r.block_remaining <= 0) {
    int count = get8(src);
    if (count <= 0) {
      r.ended = true;
      return -1;
    }
    r.block_remaining = static_cast<int16_t>(count);
  }
  int c = get8(src);
  if (c < 0) {
    r.ended = true;
    return -1;
  }
  --r.block_remaining;
  ++r.fed;
  return c;
}

// Moves the bytes not yet taken to the front of the stage and stages after
// them the data bytes that the source already holds, across sub-block
// boundaries (a count byte of 0 ends the data), as far as the stage goes.
// Each round stages at least one byte or stops.
void refill_stage(ByteSource& src, LzwBitReader& r) {
  const int32_t left = r.staged - r.taken;
  std::memmove(r.stage, r.stage + r.taken, static_cast<size_t>(left));
  int32_t fill = left;
  while (fill < lzw_stage_size && !r.ended && src.pos < src.end) {
    if (r.block_remaining <= 0) {
      const int count = *src.pos++;
      if (count == 0) {
        r.ended = true;
        break;
      }
      r.block_remaining = static_cast<int16_t>(count);
      continue;
    }
    int32_t n = lzw_stage_size - fill;
    if (n > r.block_remaining) n = r.block_remaining;
    if (n > src.end - src.pos) n = static_cast<int32_t>(src.end - src.pos);
    std::memcpy(r.stage + fill, src.pos, static_cast<size_t>(n));
    src.pos += n;
    fill += n;
    r.fed += n;
    r.block_remaining = static_cast<int16_t>(r.block_remaining - n);
  }
  r.taken = 0;
  r.staged = static_cast<int16_t>(fill);
}

// Fills `bits` to at least 56 from the 8 staged bytes at `at`, without a
// branch: the bytes that fit whole are taken; the part of the next one that
// lands above bit_count is loaded again, in the same place, by the next fill.
inline void take_word(uint64_t& bits, int32_t& bit_count, const uint8_t*& at) {
  bits |= load_le64(at) << bit_count;
  at += (63 - bit_count) >> 3;
  bit_count |= 56;
}

// One past the last staged byte from which a word load stays within the
// staged bytes; the stage itself when fewer than 8 are staged.
inline const uint8_t* word_limit(const LzwBitReader& r) { return r.stage + (r.staged >= 8 ? r.staged - 7 : 0); }

// The bits that the codes have used so far: those moved into `bits`, less
// those still waiting there. The bytes staged ahead do not count, so the
// figure does not depend on how much the stream happened to hold.
inline int64_t used_bits(const LzwBitReader& r) { return 8 * (r.fed - (r.staged - r.taken)) - r.bit_count; }

// Slow path of take_bits: restages, then takes a word, or bytes one at a
// time from what is staged and then from the file, until n bits are there;
// the data error when the data end first.
[[gnu::noinline]] void take_bits_slow(ByteSource& src, LzwBitReader& r, int32_t n) {
  if ((used_bits(r) + 7) / 8 > r.limit) data_error(); // the data run on beyond the bound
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
      const int c = read_data_byte(src, r);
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
inline int take_bits(ByteSource& src, LzwBitReader& r, uint64_t& bits, int32_t& bit_count, const uint8_t*& at,
                     const uint8_t*& word_end, int32_t n) {
  if (at < word_end) [[likely]] {
    take_word(bits, bit_count, at);
  } else {
    r.bits = bits;
    r.bit_count = bit_count;
    r.taken = static_cast<int16_t>(at - r.stage);
    take_bits_slow(src, r, n);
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

// Empties the decode table to its roots. Roots outside the colour table,
// the clear code and the end code get length 0, which marks the codes below
// next code that are not pixels.
[[gnu::noinline]] void reset_table(LzwDecoder& d) {
  const int32_t root_limit = d.pixel_maxval < d.clear_code ? d.pixel_maxval + 1 : d.clear_code;
  for (int32_t c = 0; c < d.clear_code + 2; ++c) {
    const auto pixel = static_cast<uint8_t>(c & 0xFF);
    d.table[c] = {pixel, make_link(0, c < root_limit ? 1 : 0, pixel, static_cast<uint32_t>(c))};
  }
  d.next_code = static_cast<int16_t>(d.clear_code + 2);
  d.code_size = 1;
  while ((1 << d.code_size) <= d.clear_code) ++d.code_size; // m + 1
  d.previous_code = -1;
  d.stack_depth = 0;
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
inline void write_string(const LzwEntry* table, uint8_t* dest, uint64_t tail, uint64_t link, size_t offset) {
  store_le64(dest + offset, tail);
  int32_t current = link_prefix(link);
  // At most 511 more chunks: bounded whatever the table holds.
  for (size_t k = offset; k != 0;) {
    k -= 8;
    store_le64(dest + k, table[current].tail);
    current = link_prefix(table[current].link);
  }
}

// A string that does not fit the run with its chunk padding: written to the
// pixel stack, and as much of it as fits copied to dest[0 .. room - 1]; the
// rest waits on the stack. Gives the number of pixels copied.
[[gnu::noinline]] int32_t write_string_to_stack(LzwDecoder& d, uint8_t* dest, int32_t room, uint64_t tail,
                                                uint64_t link) {
  const int32_t length = link_length(link);
  write_string(d.table, d.stack, tail, link,
               static_cast<size_t>((length - 1) & ~7)); // length < 4096: within the stack
  const int32_t run = length < room ? length : room;
  std::memcpy(dest, d.stack, static_cast<size_t>(run));
  d.stack_pos = static_cast<int16_t>(run);
  d.stack_depth = static_cast<int16_t>(length - run);
  return run;
}

// Entry `code`: the string of entry (`tail`, `link`) followed by `pixel`,
// one pixel longer, with the same first pixel. A full tail (8 pixels)
// becomes the chain, the extended string itself, and the pixel a new tail.
inline LzwEntry extend_string(uint64_t tail, uint64_t link, int32_t code, int32_t pixel) {
  const auto used = static_cast<uint32_t>(link & 7); // pixels in the tail, 0 when it is full
  const uint64_t grown = ((link + 1) & 0xFFFFFFFFFFFF) | uint64_t(static_cast<uint32_t>(code)) << 48;
  if (used != 0) return {tail | uint64_t(static_cast<uint32_t>(pixel)) << (8 * used), grown};
  return {static_cast<uint32_t>(pixel), (grown & 0xFFFF00000000FFFF) | (link >> 48 << 32) | (link & 0xFF0000)};
}

// Each code's string goes straight into `out` when it fits, else onto the
// pixel stack, whose rest is handed out first at the next call. The
// decoder's state is kept in locals for the loop and stored back on the way
// out.
// Built twice (decode_lzw_pixels below), the x86-64-v3 build chosen where
// the processor has that level.
[[gnu::always_inline]] inline void decode_lzw_pixels_body(LzwDecoder& d, uint8_t* out, int32_t n) {
  int32_t i = 0;
  if (d.stack_depth > 0) {
    const int32_t run = d.stack_depth < n ? d.stack_depth : n;
    std::memcpy(out, d.stack + d.stack_pos, static_cast<size_t>(run));
    d.stack_pos = static_cast<int16_t>(d.stack_pos + run);
    d.stack_depth = static_cast<int16_t>(d.stack_depth - run);
    i = run;
  }
  if (i >= n) return;

  LzwBitReader& r = d.bits;
  ByteSource& src = *d.src;
  uint64_t bits = r.bits;
  int32_t bit_count = r.bit_count;
  const uint8_t* at = r.stage + r.taken;
  const uint8_t* word_end = word_limit(r);
  int32_t size = d.code_size;
  int32_t next = d.next_code;
  int32_t previous = d.previous_code;
  // Locals, which the pixel stores cannot alias.
  const int32_t clear = d.clear_code;
  LzwEntry* const table = d.table;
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
      const int code = take_bits(src, r, bits, bit_count, at, word_end, size);
      if (code == clear) {
        reset_table(d);
        size = d.code_size;
        next = d.next_code;
        continue;
      }
      if (code >= clear || link_length(table[code].link) == 0) data_error(); // not a pixel
      *dest++ = static_cast<uint8_t>(code);
      previous = code;
      previous_tail = table[code].tail;
      previous_link = table[code].link;
      continue;
    }
    // Until the run is full or a clear code comes. The previous code is the
    // one that previous_link names; `previous` is brought up to date after.
    while (dest < end) {
      const int code = take_bits(src, r, bits, bit_count, at, word_end, size);
      // Entry next code: the previous string followed by the first pixel of
      // this one. For next code itself that pixel is the previous string's
      // first, and the string is the entry being made. Every 12-bit code
      // has a slot in the table, so the slot is read before the code is
      // checked.
      uint64_t tail = table[code].tail;
      uint64_t link = table[code].link;
      const int32_t code_first = code == next ? link_first(previous_link) : link_first(link);
      const LzwEntry made = extend_string(previous_tail, previous_link, next, code_first);
      if (code == next) {
        tail = made.tail;
        link = made.link;
      }
      // A code not yet in the table, or one of length 0: a root outside the
      // colour table, the end code before the last pixel, or the clear code.
      if (code > next || link_length(link) == 0) [[unlikely]] {
        if (code != clear) data_error();
        reset_table(d);
        size = d.code_size;
        next = d.next_code;
        previous = -1;
        break;
      }
      if (next < lzw_table_size) [[likely]] {
        table[next] = made;
        ++next;
        if (next >> size != 0 && size < 12) [[unlikely]]
          ++size; // next has reached 2^size
      }
      // length <= next - clear < 4096 = lzw_stack_size: each entry is one
      // pixel longer than the previous string, a lower code.
      const auto length = static_cast<size_t>(link_length(link));
      const size_t offset = (length - 1) & ~size_t{7};
      if (offset + 8 <= static_cast<size_t>(end - dest)) [[likely]] {
        write_string(table, dest, tail, link, offset);
        dest += length;
      } else {
        dest += write_string_to_stack(d, dest, static_cast<int32_t>(end - dest), tail, link);
      }
      previous_tail = tail;
      previous_link = link;
    }
    if (previous >= 0) previous = link_code(previous_link);
  }

  r.bits = bits;
  r.bit_count = bit_count;
  r.taken = static_cast<int16_t>(at - r.stage);
  d.code_size = static_cast<int16_t>(size);
  d.next_code = static_cast<int16_t>(next);
  d.previous_code = static_cast<int16_t>(previous);
}

} // namespace

void start_lzw_decoder(LzwDecoder& d, ByteSource& src, int min_code_size, int16_t pixel_maxval) {
  d.bits = LzwBitReader{};
  d.src = &src;
  d.clear_code = static_cast<int16_t>(1 << min_code_size);
  d.pixel_maxval = pixel_maxval; // before the reset, which marks the roots outside the table
  reset_table(d);
}

void limit_lzw_data(LzwDecoder& d, int64_t bytes) { d.bits.limit = bytes; }

void check_lzw_limit(const LzwDecoder& d) {
  if ((used_bits(d.bits) + 7) / 8 > d.bits.limit) data_error();
}

void copy_lzw_decoder(LzwDecoder& to, const LzwDecoder& from) {
  const auto entries = static_cast<size_t>(from.next_code); // every entry written since the last reset
  std::memcpy(to.table, from.table, entries * sizeof(LzwEntry));
  std::memcpy(to.stack, from.stack, lzw_stack_size);
  LzwDecoder copy = from;
  copy.src = to.src;
  copy.table = to.table;
  copy.stack = to.stack;
  to = copy;
}

RASTREL_DISPATCHED("arch=x86-64-v3", cpu_has_x86_64_v3, void, decode_lzw_pixels,
                   (LzwDecoder & d, uint8_t* out, int32_t n), (d, out, n))

} // namespace rastrel
