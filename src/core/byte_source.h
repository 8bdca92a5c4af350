// SPDX-License-Identifier: MIT
// The source stream: a buffered reader over a file descriptor or a spool,
// with an inline fast path, one byte of push-back, absolute seeking and
// block reads.
// The end of the data is the explicit value -1, never a silent 0; a read
// that fails ends the run with its own message.
#pragma once

#include <cstdint>

#include "core/spool.h"

namespace rastrel {

// The longest run that take_span gives: one raw PPM row of 32767 pixels.
inline constexpr int32_t max_span = 3 * 32768;

// Room for the longest span plus a read ahead of 64 KiB: a span that does
// not fit what is left is moved to the front and completed in place.
inline constexpr int32_t source_buffer_size = max_span + (1 << 16);

// One open source. The buffer belongs to the instance: the run's source
// has one, and so has each extra stream that reads the same descriptor at
// another place (the passes of an interlaced GIF).
struct ByteSource {
  const uint8_t* pos = nullptr;
  const uint8_t* end = nullptr;
  int fd = -1;
  bool at_eof = false;      // sticky: once read() has given 0, never ask again
  int64_t buffer_start = 0; // stream offset of buffer[0]
  // The file offset of stream offset 0: where the descriptor stood when the
  // stream was bound to it (standard input may come positioned anywhere in
  // a file); 0 for a pipe and a spool.
  int64_t origin = 0;
  // Refills read at the stream's own offset (pread) rather than at the
  // descriptor's, which other streams of the same file may move.
  bool positioned = false;
  // The copy that this stream reads instead of the descriptor, when set.
  Spool* spool = nullptr;
  // While the first bytes are being identified: the source name, for the
  // open message that a failed read then gives. nullptr afterwards, when a
  // failed read gives the input message.
  const char* name_while_identifying = nullptr;
  uint8_t buffer[source_buffer_size];
};

// Slow path of get8: refills the buffer; -1 at the end of the data.
int refill_source(ByteSource& src);

// Next byte 0..255, or -1 at the end of the data.
inline int get8(ByteSource& src) {
  if (src.pos < src.end) return *src.pos++;
  return refill_source(src);
}

// Gives back the byte that the last get8 returned (at most one byte; -1 is
// ignored). Always possible because that byte still sits in the buffer.
inline void unget8(ByteSource& src, int c) {
  if (c >= 0) --src.pos;
}

// Slow path of take_span.
const uint8_t* take_span_slow(ByteSource& src, int32_t n);

// The next n bytes (0 <= n <= max_span) as one contiguous run, valid until
// the next read from the stream; nullptr when the data end before the n-th
// byte, which leaves the stream spent.
inline const uint8_t* take_span(ByteSource& src, int32_t n) {
  if (src.end - src.pos >= n) {
    const uint8_t* run = src.pos;
    src.pos += n;
    return run;
  }
  return take_span_slow(src, n);
}

// Two bytes, the first the low one; -1 if the data end before both.
int get16le(ByteSource& src);

// Binds the stream to an open descriptor, from where the descriptor stands:
// every offset of the stream counts from there.
void attach_source(ByteSource& src, int fd);

// Makes `s` a second stream of the seekable source `of` (its descriptor or
// its spool), at offset `offset`, reading at its own offset; false when the
// offset cannot be reached.
bool open_stream_at(ByteSource& s, const ByteSource& of, int64_t offset);

// Makes `s` read the spool from offset `offset` on, growing it from its
// feed as far as it reads.
void attach_spool(ByteSource& s, Spool& spool, int64_t offset);

// Grows `spool` from its feed until it holds the offsets below `want`, its
// feed ends or it reaches its limit.
void grow_spool(Spool& spool, int64_t want);

// Positions the stream at an offset of the stream; false if the descriptor
// cannot seek there.
bool seek_source(ByteSource& src, int64_t offset);

// Reads up to n bytes; gives the number read (less than n at the end).
int32_t read_source_block(ByteSource& src, uint8_t* dest, int32_t n);

// Reads up to n bytes at offset `offset` of a seekable stream straight
// into `dest`, without moving the stream or touching its buffer (a reader
// that jumps about a file would otherwise refill the whole buffer for each
// small block); gives the number read, less than n past the end of the
// file or where the offset is out of reach.
int32_t read_source_at(const ByteSource& src, int64_t offset, uint8_t* dest, int32_t n);

// True when absolute seeks work on this stream (a regular file).
bool source_is_seekable(const ByteSource& src);

// Replaces a non-seekable stream (a pipe) by a spool of its data up to file
// offset `limit` (the caller never needs more; the bound keeps an endless
// pipe from filling the disk), copied as the stream reads on. Every copied
// byte keeps its offset and the stream stays at its current position; bytes
// that left the buffer before the copy are gone from the pipe and read as
// 0. A spool that cannot be made or written ends the run with the temporary
// file message.
void make_source_seekable(ByteSource& src, int64_t limit);

} // namespace rastrel
