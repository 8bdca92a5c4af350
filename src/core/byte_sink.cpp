#include "core/byte_sink.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "core/services.h"

namespace rastrel {
namespace {

constexpr int32_t sink_buffer_size = 1 << 16;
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

// Writes out the buffer and empties it; false at the first write that fails
// (what is left of the buffer is dropped). EPIPE counts as a failure: with
// SIGPIPE at its default the process has already ended by the signal.
bool write_buffer() {
  const uint8_t* p = sink_buffer;
  bool written = true;
  while (p < out.pos) {
    ssize_t n = ::write(1, p, static_cast<size_t>(out.pos - p));
    if (n > 0) {
      p += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable()) continue;
    written = false;
    break;
  }
  out.pos = sink_buffer;
  return written;
}

[[noreturn, gnu::cold]] void output_failed() { fail(msg::output_failed, 1); }

// Empties the full buffer in the middle of the run. The first failed write
// ends the run there: converting the rest would only fail again.
void drain() {
  if (!write_buffer()) output_failed();
}

} // namespace

ByteSink out = {sink_buffer, sink_buffer + sink_buffer_size};

void flush_and_put(uint8_t byte) {
  drain();
  *out.pos++ = byte;
}

// Out of line: inlined into the GIF encoder's loop, which calls it once a
// sub-block, it would cost that loop more than the call saves.
[[gnu::noinline]] void put_bytes(const uint8_t* bytes, int32_t n) {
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

} // namespace rastrel
