// Run-wide services: the failure exits and the checked allocations. Every
// failure of the program ends the run through one of these.
#pragma once

#include <cstdint>

namespace rastrel {

// Writes the usage text to the error stream and ends the run with status 1.
[[noreturn]] void print_usage_and_exit();

// Ends the run with the given status (0, 1 or 255). Standard output keeps
// what it has received; a status of 0 becomes 1, with its message, when
// standard output could not be written.
[[noreturn]] void end_run(int status);

// Writes a message to the error stream, then ends the run with the status.
[[noreturn]] void fail(const char* message, int status);

// Large blocks: a count of at most 32767 bytes. A count of 0 or below (a
// size that no signed 16-bit count holds) is a failed request. Ends the run
// with the memory message on failure.
void* checked_far_alloc(int16_t count);

// Small blocks, unsigned count; ends the run with the memory message on
// failure.
void* checked_alloc(uint16_t count);

} // namespace rastrel
