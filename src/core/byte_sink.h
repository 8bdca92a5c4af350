// SPDX-License-Identifier: MIT
// Standard output: a buffered writer with an inline fast path. The first
// write that fails is handed to the failure path that its user has set
// (the run's services end the run with the output message) instead of
// claiming success; a non-blocking descriptor is waited for, not given up.
#pragma once

#include <cstdint>

namespace rastrel {

struct ByteSink {
  uint8_t* pos;
  uint8_t* end;
};

// The one sink, standard output.
extern ByteSink out;

// What a failed write in the middle of the run calls; it must not return.
// Until one is set, a failed write ends the process with status 1.
void set_output_failure(void (*failed)());

// Slow path of put8: empties the buffer, then stores the byte.
void flush_and_put(uint8_t byte);

inline void put8(uint8_t byte) {
  if (out.pos < out.end) {
    *out.pos++ = byte;
    return;
  }
  flush_and_put(byte);
}

inline void put16le(uint16_t word) {
  put8(static_cast<uint8_t>(word & 0xFF));
  put8(static_cast<uint8_t>(word >> 8));
}

// Appends n bytes. A long run goes out straight from `bytes`, uncopied.
void put_bytes(const uint8_t* bytes, int32_t n);

// Room for the next n bytes of output (n at most 32767), to be filled in
// before anything else is written: a row can be made in place.
uint8_t* take_output_room(int32_t n);

// Appends the same n bytes `times` times over.
void put_bytes_times(const uint8_t* bytes, int32_t n, int32_t times);

// Formatted text into the sink (the PNM header lines).
void put_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes everything buffered to the descriptor; false if that write failed.
// Never ends the run itself, so that end_run can call it.
bool flush_output();

// Switches standard output to untranslated bytes. POSIX streams never
// translate, so there is nothing to do beyond having one place for it.
void set_output_binary();

// When standard output is a pipe, asks for a pipe buffer of 1 MiB, so that
// the writes wait less for the reader; a refusal (a system limit, not
// Linux) leaves the pipe as it is.
void widen_output_pipe();

} // namespace rastrel
