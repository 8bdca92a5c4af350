// SPDX-License-Identifier: MIT
#include "core/services.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/byte_sink.h"
#include "core/error_stream.h"

namespace rastrel {
namespace {

bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

// A text on standard output, then the end of the run.
[[noreturn]] void put_text_and_exit(const char* text) {
  put_bytes(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text)));
  end_run(0);
}

} // namespace

void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (!is_closed(fd)) continue;
    // The lowest free number is `fd` itself, since every lower one is open.
    const int null_fd = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    // Without /dev/null no run can be made safe; nothing can be reported
    // either, as the error stream may be the closed one.
    if (null_fd != fd) std::_Exit(1);
  }
}

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {

void (*exit_hook)() = nullptr;

// A write of standard output that fails in the middle of the run ends it
// with the output message: converting the rest would only fail again.
[[noreturn]] void output_failed() { fail(msg::output_failed, 1); }
[[maybe_unused]] const bool output_failure_set = (set_output_failure(output_failed), true);

} // namespace

void arm_exit_hook(void (*finish)()) { exit_hook = finish; }

void end_run(int status) {
  if (void (*finish)() = exit_hook) {
    exit_hook = nullptr; // a failure inside it ends the run without it
    finish();
  }
  if (!flush_output() && status == 0) {
    write_message(msg::output_failed);
    status = 1;
  }
  std::exit(status);
}

void fail(msg::Id message, int status) {
  write_message(message);
  end_run(status);
}

void print_usage_and_exit() {
  write_message(msg::usage);
  end_run(1);
}

void print_bare_usage_and_exit() {
  if (english_texts())
    std::fputs(help_text().c_str(), stderr);
  else
    write_message(msg::usage);
  end_run(1);
}

void print_help_and_exit() { put_text_and_exit(help_text().c_str()); }

void print_version_and_exit() { put_text_and_exit(program_text(msg::version)); }

void fail_out_of_memory() { fail(msg::no_memory, 1); }

void* checked_far_alloc(int16_t count) {
  void* block = count > 0 ? std::malloc(static_cast<size_t>(count)) : nullptr;
  if (block == nullptr) fail_out_of_memory();
  return block;
}

void* checked_block(int32_t bytes) {
  if (bytes > max_block) fail_out_of_memory(); // too long for any block
  return checked_far_alloc(static_cast<int16_t>(bytes));
}

void check_held_image(const char* format, int64_t bytes) {
  if (bytes <= held_image_limit) return;
  constexpr int64_t mib = int64_t{1} << 20;
  write_message(msg::memory_limit, format, static_cast<long long>((bytes + mib - 1) / mib),
                static_cast<int>(held_image_limit / mib));
  end_run(1);
}

void* checked_large_block(size_t bytes) {
  void* block = std::malloc(bytes > 0 ? bytes : 1);
  if (block == nullptr) fail_out_of_memory();
  return block;
}

void* checked_alloc(uint16_t count) {
  // malloc(0) may give a unique pointer; ask for one byte so that the block
  // is always usable.
  void* block = std::malloc(count > 0 ? count : 1u);
  if (block == nullptr) fail_out_of_memory();
  return block;
}

void* checked_wide_block(size_t bytes) {
  void* block = std::malloc(bytes > 0 ? bytes : 1u);
  if (block == nullptr) fail_out_of_memory();
  return block;
}

} // namespace rastrel
