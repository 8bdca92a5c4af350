// SPDX-License-Identifier: MIT
#include "core/byte_sink.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace rastrel {
namespace {

constexpr int32_t sink_buffer_size = 1 << 16;
static_assert(sink_buffer_size > 32767, "take_output_room fits any row");
uint8_t sink_buffer[sink_buffer_size];

// A standard output left non-blocking by the caller refuses bytes while its
// pipe is full: wait until it takes more. False on a real error.
bool wait_until_writable() {
  pollfd p = {1, POLLOUT, 0};
  for (;;) {
    if (::poll(&p, 1, -1) > 0) return true;
    if (errno != EINTR) return false;
  }
}

// Whether a write that gave `n` may be tried again: interrupted, or refused
// by a non-blocking descriptor that has become writable again.
bool worth_retrying(ssize_t n) {
  if (n >= 0) return false;
  return errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable());
}

// Writes out `parts` in order, in as few calls as the descriptor takes;
// false at the first write that fails. EPIPE counts as a failure: with
// SIGPIPE at its default the process has already ended by the signal.
bool write_parts(iovec* parts, int count) {
  int first = 0;
  // Every round writes at least one byte, waits, or gives up.
  while (first < count) {
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    const ssize_t written = ::writev(1, parts + first, count - first);
    if (written <= 0) {
      if (worth_retrying(written)) continue;
      return false;
    }
    auto done = static_cast<size_t>(written);
    for (; first < count && done >= parts[first].iov_len; ++first) done -= parts[first].iov_len;
    if (first < count) {
      parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
  return true;
}

// Writes out the buffer and empties it; false at the first write that fails
// (what is left of the buffer is dropped).
bool write_buffer() {
  iovec whole = {sink_buffer, static_cast<size_t>(out.pos - sink_buffer)};
  out.pos = sink_buffer;
  return write_parts(&whole, 1);
}

void (*output_failure)() = nullptr;

[[noreturn, gnu::cold]] void output_failed() {
  if (output_failure != nullptr) output_failure();
  std::_Exit(1);
}

// Empties the full buffer in the middle of the run. The first failed write
// ends the run there: converting the rest would only fail again.
void drain() {
  if (!write_buffer()) output_failed();
}

// Runs from this long go to the descriptor straight from the caller's
// memory rather than through the buffer: a row that would fill most of it
// is not worth the copy.
constexpr int32_t direct_write_from = sink_buffer_size / 4;

// What is buffered, then `times` copies of the `n` bytes at `bytes`, a
// group of copies a call; empties the buffer.
void drain_then_write(const uint8_t* bytes, int32_t n, int32_t times) {
  constexpr int group = 16;
  iovec parts[1 + group];
  parts[0] = {sink_buffer, static_cast<size_t>(out.pos - sink_buffer)};
  out.pos = sink_buffer;
  int count = 1;
  for (int32_t t = 0; t < times; ++t) {
    parts[count++] = {const_cast<uint8_t*>(bytes), static_cast<size_t>(n)};
    if (count == 1 + group || t + 1 == times) {
      if (!write_parts(parts, count)) output_failed();
      parts[0].iov_len = 0;
      count = 1;
    }
  }
}

} // namespace

ByteSink out = {sink_buffer, sink_buffer + sink_buffer_size};

void set_output_failure(void (*failed)()) { output_failure = failed; }

void flush_and_put(uint8_t byte) {
  drain();
  *out.pos++ = byte;
}

// Out of line: inlined into the GIF encoder's loop, which calls it once a
// sub-block, it would cost that loop more than the call saves.
[[gnu::noinline]] void put_bytes(const uint8_t* bytes, int32_t n) {
  if (n >= direct_write_from) {
    drain_then_write(bytes, n, 1);
    return;
  }
  while (n > 0) {
    if (out.pos == out.end) drain();
    int32_t chunk = static_cast<int32_t>(out.end - out.pos);
    if (chunk > n) chunk = n;
    std::memcpy(out.pos, bytes, static_cast<size_t>(chunk));
    out.pos += chunk;
    bytes += chunk;
    n -= chunk;
  }
}

uint8_t* take_output_room(int32_t n) {
  if (out.end - out.pos < n) drain();
  uint8_t* room = out.pos;
  out.pos += n;
  return room;
}

void put_bytes_times(const uint8_t* bytes, int32_t n, int32_t times) {
  if (n >= direct_write_from) {
    drain_then_write(bytes, n, times);
    return;
  }
  for (int32_t t = 0; t < times; ++t) put_bytes(bytes, n);
}

void put_format(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
  put_bytes(reinterpret_cast<const uint8_t*>(text), n);
}

bool flush_output() { return write_buffer(); }

void set_output_binary() {}

void widen_output_pipe() {
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
  constexpr int wanted = 1 << 20;
  struct stat st {};
  if (::fstat(1, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int now = ::fcntl(1, F_GETPIPE_SZ);
  if (now >= 0 && now < wanted) (void)::fcntl(1, F_SETPIPE_SZ, wanted);
#endif
}

} // namespace rastrel
