// SPDX-License-Identifier: MIT
// Run-wide services: the start of a run, the ways a run ends and the
// checked allocations. Every failure ends the run where it is found, through
// one of the [[noreturn]] helpers below; standard output keeps what it has
// already received.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/error_stream.h"
#include "core/messages.h"

namespace rastrel {

// Makes sure that descriptors 0, 1 and 2 are open before anything else
// opens a file: a closed one gets /dev/null in the opposite direction
// (write-only for 0, read-only for 1 and 2), so that a file the run opens
// (the source, the temporary copy of a pipe) can never take its number and
// any use of it fails as it would have on the closed descriptor.
void open_standard_descriptors();

// Ignores SIGXFSZ, so that a write past a file size limit fails (EFBIG)
// and is reported like any failed write, instead of ending the process.
void ignore_file_size_signal();

// Ends the run with the given status (0, 1 or 255). Flushes standard output
// first; a status of 0 becomes 1, with its message, when standard output
// could not be written.
[[noreturn]] void end_run(int status);

// The one piece of work that every ending of the run does first: handing
// on output that the run has already committed to (rows read and held back
// to be converted together), so that standard output receives what a run
// converting row by row would have written before it ended. end_run calls
// `finish` once, disarming it first; nullptr disarms.
void arm_exit_hook(void (*finish)());

// Writes a message to the error stream, then ends the run with the status.
[[noreturn]] void fail(msg::Id message, int status);

// Writes the usage text to the error stream and ends the run with status 1;
// in the English set, the one line that points to --help.
[[noreturn]] void print_usage_and_exit();

// A run without arguments: the usage text, or in the English set the whole
// of --help, on the error stream, status 1.
[[noreturn]] void print_bare_usage_and_exit();

// The help, asked for (--help): on standard output, status 0.
[[noreturn]] void print_help_and_exit();

// The version line (--version): on standard output, status 0.
[[noreturn]] void print_version_and_exit();

// A message with its arguments (as write_message takes them), then the
// usage text, status 1.
template <typename... Args> [[noreturn]] void fail_with_usage(msg::Id message, Args... args) {
  write_message(message, args...);
  print_usage_and_exit();
}

// The memory message, status 1.
[[noreturn]] void fail_out_of_memory();

// The largest block that a signed 16-bit count can ask for.
inline constexpr int32_t max_block = INT16_MAX;

// The widest row of three-byte pixels that one block holds: 10922.
inline constexpr int32_t max_rgb_row_pixels = max_block / 3;

// Large blocks: a count of 1 to 32767 bytes; anything else is a failed
// request. Ends the run with the memory message on failure.
void* checked_far_alloc(int16_t count);

// A block whose size is computed in 32 bits (a row, a pair of error rows):
// a size above max_block is too long for any block and ends the run with
// the memory message, as a failed allocation does.
void* checked_block(int32_t bytes);

// The most memory that a reader may hold for a source it cannot stream a
// row at a time (the passes of an interlaced PNG, the coefficients of a
// progressive JPEG). The fuzzing build stays under its sanitizer's limit.
#ifdef RASTREL_FUZZ_LIMITS
inline constexpr int64_t held_image_limit = int64_t{8} << 20;
#else
inline constexpr int64_t held_image_limit = int64_t{256} << 20;
#endif

// A source of `format` (its name) that would need `bytes` held: the memory
// limit message, status 1, when that is above held_image_limit; returns
// otherwise. Called before anything is allocated for it.
void check_held_image(const char* format, int64_t bytes);

// A block of any size for a reader or writer's own rows; the memory message
// when it cannot be had.
void* checked_large_block(size_t bytes);

// Small blocks, unsigned count; ends the run with the memory message on
// failure.
void* checked_alloc(uint16_t count);

// Blocks of any size for the working rows of the halftoning options and
// methods that have no 16-bit history (the kernels, serpentine, strength,
// linear light); ends the run with the memory message on failure.
void* checked_wide_block(size_t bytes);

} // namespace rastrel
