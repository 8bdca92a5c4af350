#include "core/byte_sink.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace rastrel {
namespace {

constexpr int32_t sink_buffer_size = 1 << 16;
uint8_t sink_buffer[sink_buffer_size];
bool write_failed = false;

void drain() {
  const uint8_t* p = sink_buffer;
  while (p < out.pos) {
    ssize_t n = ::write(1, p, static_cast<size_t>(out.pos - p));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      write_failed = true;
      break;
    }
    p += n;
  }
  out.pos = sink_buffer;
}

} // namespace

ByteSink out = {sink_buffer, sink_buffer + sink_buffer_size};

void flush_and_put(uint8_t byte) {
  drain();
  *out.pos++ = byte;
}

void put_bytes(const uint8_t* bytes, int32_t n) {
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

bool flush_output() {
  drain();
  return !write_failed;
}

void set_output_binary() {}

} // namespace rastrel
