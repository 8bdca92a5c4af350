// SPDX-License-Identifier: MIT
#include "core/byte_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "core/services.h"

namespace rastrel {
namespace {

// A read that fails is never taken for the end of the data: it ends the
// run. While the first bytes are being identified, the source is one that
// could not be opened as a file (a directory, say).
[[noreturn, gnu::cold]] void read_failed(const ByteSource& src) {
  const char* reason = std::strerror(errno);
  if (src.name_while_identifying != nullptr) fail_with_usage(msg::cannot_open, src.name_while_identifying, reason);
  write_message(msg::input_failed, reason);
  end_run(1);
}

// A source left non-blocking by the caller has no data yet: wait for some.
bool wait_until_readable(int fd) {
  pollfd p = {fd, POLLIN, 0};
  for (;;) {
    if (::poll(&p, 1, -1) > 0) return true;
    if (errno != EINTR) return false;
  }
}

// One read() into `dest`: the count, 0 at the end of the data.
ssize_t read_some(const ByteSource& src, uint8_t* dest, size_t n) {
  for (;;) {
    ssize_t got = ::read(src.fd, dest, n);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_readable(src.fd)) continue;
    read_failed(src);
  }
}

} // namespace

void attach_source(ByteSource& src, int fd) {
  src.fd = fd;
  src.pos = src.end = src.buffer;
  src.at_eof = false;
  src.buffer_start = 0;
}

int refill_source(ByteSource& src) {
  if (src.at_eof || src.fd < 0) return -1;
  src.buffer_start += src.end - src.buffer;
  ssize_t got = read_some(src, src.buffer, source_buffer_size);
  if (got > 0) {
    src.pos = src.buffer;
    src.end = src.buffer + got;
    return *src.pos++;
  }
  // The end of the data ends the stream for good.
  src.pos = src.end = src.buffer;
  src.at_eof = true;
  return -1;
}

const uint8_t* take_span_slow(ByteSource& src, int32_t n) {
  // Move what is left to the front, then read until the span is complete.
  const int32_t left = static_cast<int32_t>(src.end - src.pos);
  src.buffer_start += src.pos - src.buffer;
  std::memmove(src.buffer, src.pos, static_cast<size_t>(left));
  uint8_t* fill = src.buffer + left;
  while (fill - src.buffer < n && !src.at_eof && src.fd >= 0) {
    ssize_t got = read_some(src, fill, static_cast<size_t>(src.buffer + source_buffer_size - fill));
    if (got > 0)
      fill += got;
    else
      src.at_eof = true;
  }
  src.end = fill;
  if (fill - src.buffer >= n) {
    src.pos = src.buffer + n;
    return src.buffer;
  }
  // The data end inside the span: the stream is spent.
  src.pos = src.end;
  return nullptr;
}

int get16le(ByteSource& src) {
  int lo = get8(src);
  int hi = get8(src);
  if (lo < 0 || hi < 0) return -1;
  return lo | (hi << 8);
}

bool source_is_seekable(const ByteSource& src) { return ::lseek(src.fd, 0, SEEK_CUR) >= 0; }

bool seek_source(ByteSource& src, int64_t offset) {
  if (offset < 0) return false;
  // Inside the buffer already: no system call needed.
  int64_t in_buffer = offset - src.buffer_start;
  if (in_buffer >= 0 && in_buffer <= src.end - src.buffer) {
    src.pos = src.buffer + in_buffer;
    return true;
  }
  if (::lseek(src.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  src.buffer_start = offset;
  src.pos = src.end = src.buffer;
  src.at_eof = false;
  return true;
}

int32_t read_source_block(ByteSource& src, uint8_t* dest, int32_t n) {
  int32_t done = 0;
  while (done < n) {
    if (src.pos == src.end && refill_source(src) >= 0) --src.pos;
    if (src.pos == src.end) break;
    int32_t chunk = static_cast<int32_t>(src.end - src.pos);
    if (chunk > n - done) chunk = n - done;
    for (int32_t i = 0; i < chunk; ++i) dest[done + i] = src.pos[i];
    src.pos += chunk;
    done += chunk;
  }
  return done;
}

int32_t read_source_at(const ByteSource& src, int64_t offset, uint8_t* dest, int32_t n) {
  if (offset < 0) return 0;
  int32_t done = 0;
  // Every round reads at least one byte or ends the loop.
  while (done < n) {
    const ssize_t got = ::pread(src.fd, dest + done, static_cast<size_t>(n - done), static_cast<off_t>(offset + done));
    if (got > 0) {
      done += static_cast<int32_t>(got);
      continue;
    }
    if (got == 0) break; // the end of the file
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ESPIPE) break; // an offset that the descriptor cannot reach
    read_failed(src);
  }
  return done;
}

bool make_source_seekable(ByteSource& src, int64_t limit) {
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr) return false;
  const int64_t position = src.buffer_start + (src.pos - src.buffer);
  // The part before the buffer is gone from the pipe: leave a hole there
  // (it reads as zeros), so that the buffered bytes keep their offsets.
  int64_t written = src.buffer_start;
  if (written > 0 && ::fseeko(copy, static_cast<off_t>(written), SEEK_SET) != 0) return false;
  // Each pass writes the buffer and refills it; every pass but the last adds
  // at least one byte, so the loop ends at the limit or the end of the data.
  while (written < limit) {
    int64_t n = src.end - src.buffer;
    if (n > limit - written) n = limit - written;
    if (n > 0 && std::fwrite(src.buffer, 1, static_cast<size_t>(n), copy) != static_cast<size_t>(n)) return false;
    written += n;
    src.pos = src.end;
    if (written >= limit || refill_source(src) < 0) break;
  }
  if (std::fflush(copy) != 0) return false;
  // The copy lives for the rest of the run; the pipe is simply left alone.
  const int fd = ::fileno(copy);
  if (::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) return false;
  src.fd = fd;
  src.at_eof = false;
  src.pos = src.end = src.buffer;
  src.buffer_start = position;
  return true;
}

} // namespace rastrel
