// SPDX-License-Identifier: MIT
// The spool: an anonymous temporary file that holds the bytes of a stream
// that cannot seek (a pipe), so that they can be read again at any offset.
// The file is made in the folder that TMPDIR names (/tmp without it),
// unlinked from the start, and lives for the rest of the run. A spool may
// be given a feed, the stream whose bytes it copies; a reader of the spool
// (see attach_spool in core/byte_source.h) then makes it grow only as far
// as it reads.
#pragma once

#include <cstdint>

namespace rastrel {

struct ByteSource;

struct Spool {
  int fd = -1;
  // Stream offsets 0 .. size - 1 are held; those below the first byte
  // appended (bytes that had gone before the spool was made) read as 0.
  int64_t size = 0;
  // Where further bytes come from, on demand: nullptr for a spool that is
  // complete. The spool never grows past `limit`.
  ByteSource* feed = nullptr;
  int64_t limit = INT64_MAX;
};

// Makes the temporary file of an empty spool whose first byte will be that
// of stream offset `start`. A file that cannot be made ends the run with the
// temporary file message, status 1.
void create_spool(Spool& spool, int64_t start);

// Appends n bytes at offset `size`. A write that fails (a full disk, a file
// size limit) ends the run with the temporary file message, status 1.
void spool_append(Spool& spool, const uint8_t* bytes, int32_t n);

// Up to n of the bytes that the spool holds from `offset` on, into `dest`;
// gives the number copied (fewer at the end of what it holds). Never
// grows the spool.
int32_t spool_read_at(const Spool& spool, int64_t offset, uint8_t* dest, int32_t n);

} // namespace rastrel
