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

// One pread() at `offset` of the file into `dest`: the count, 0 at the end of
// the file or where the offset is out of reach.
ssize_t read_some_at(const ByteSource& src, uint8_t* dest, size_t n, int64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(src.fd, dest, n, static_cast<off_t>(src.origin + offset));
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ESPIPE) return 0; // an offset that the descriptor cannot reach
    read_failed(src);
  }
}

// A refill of a stream that reads a spool takes at most this much, so that
// the spool grows in small steps as the stream reads on.
constexpr int32_t spool_step = 1 << 14;

// The next bytes of the stream into `dest` (within its buffer, just past
// what the buffer holds): up to n, 0 at the end of the data.
ssize_t fetch(ByteSource& src, uint8_t* dest, size_t n) {
  const int64_t offset = src.buffer_start + (dest - src.buffer);
  if (src.spool != nullptr) {
    if (n > spool_step) n = spool_step;
    grow_spool(*src.spool, offset + static_cast<int64_t>(n));
    return spool_read_at(*src.spool, offset, dest, static_cast<int32_t>(n));
  }
  if (src.positioned) return read_some_at(src, dest, n, offset);
  return read_some(src, dest, n);
}

// The pipe that make_source_seekable's spool copies, moved out of the
// stream that now reads the spool.
ByteSource pipe_feed;
Spool source_spool;

} // namespace

void attach_source(ByteSource& src, int fd) {
  src.fd = fd;
  src.pos = src.end = src.buffer;
  src.at_eof = false;
  src.buffer_start = 0;
  src.positioned = false;
  src.spool = nullptr;
  const off_t at = fd >= 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
  src.origin = at > 0 ? at : 0;
}

bool open_stream_at(ByteSource& s, const ByteSource& of, int64_t offset) {
  attach_source(s, of.fd);
  s.positioned = true;
  s.spool = of.spool;
  s.origin = of.origin;
  return seek_source(s, offset);
}

void attach_spool(ByteSource& s, Spool& spool, int64_t offset) {
  attach_source(s, -1);
  s.spool = &spool;
  s.buffer_start = offset;
}

void grow_spool(Spool& spool, int64_t want) {
  if (want > spool.limit) want = spool.limit;
  // Every round copies at least one byte of the feed or ends it.
  while (spool.feed != nullptr && spool.size < want) {
    ByteSource& feed = *spool.feed;
    if (feed.pos == feed.end && refill_source(feed) >= 0) --feed.pos;
    if (feed.pos == feed.end) {
      spool.feed = nullptr; // the end of the data: the spool is complete
      break;
    }
    int64_t n = feed.end - feed.pos;
    if (n > want - spool.size) n = want - spool.size;
    spool_append(spool, feed.pos, static_cast<int32_t>(n));
    feed.pos += n;
  }
}

int refill_source(ByteSource& src) {
  if (src.at_eof || (src.fd < 0 && src.spool == nullptr)) return -1;
  src.buffer_start += src.end - src.buffer;
  ssize_t got = fetch(src, src.buffer, source_buffer_size);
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
  while (fill - src.buffer < n && !src.at_eof && (src.fd >= 0 || src.spool != nullptr)) {
    ssize_t got = fetch(src, fill, static_cast<size_t>(src.buffer + source_buffer_size - fill));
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

bool source_is_seekable(const ByteSource& src) {
  return src.spool != nullptr || src.positioned || ::lseek(src.fd, 0, SEEK_CUR) >= 0;
}

bool seek_source(ByteSource& src, int64_t offset) {
  if (offset < 0) return false;
  // Inside the buffer already: no system call needed.
  int64_t in_buffer = offset - src.buffer_start;
  if (in_buffer >= 0 && in_buffer <= src.end - src.buffer) {
    src.pos = src.buffer + in_buffer;
    return true;
  }
  if (src.spool == nullptr && !src.positioned && ::lseek(src.fd, static_cast<off_t>(src.origin + offset), SEEK_SET) < 0)
    return false;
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
  if (src.spool != nullptr) {
    grow_spool(*src.spool, offset + n);
    return spool_read_at(*src.spool, offset, dest, n);
  }
  int32_t done = 0;
  // Every round reads at least one byte or ends the loop.
  while (done < n) {
    const ssize_t got = read_some_at(src, dest + done, static_cast<size_t>(n - done), offset + done);
    if (got <= 0) break; // the end of the file, or an offset out of reach
    done += static_cast<int32_t>(got);
  }
  return done;
}

void make_source_seekable(ByteSource& src, int64_t limit) {
  create_spool(source_spool, src.buffer_start);
  // The pipe and what the buffer holds of it become the spool's feed; the
  // stream keeps its buffer and position, the same bytes at the same
  // offsets, and reads on from the spool.
  ByteSource& feed = pipe_feed;
  attach_source(feed, src.fd);
  feed.at_eof = src.at_eof;
  feed.buffer_start = src.buffer_start;
  const auto held = static_cast<size_t>(src.end - src.buffer);
  std::memcpy(feed.buffer, src.buffer, held);
  feed.end = feed.buffer + held;
  source_spool.feed = &feed;
  source_spool.limit = limit;
  src.spool = &source_spool;
  src.at_eof = false;
}

} // namespace rastrel
