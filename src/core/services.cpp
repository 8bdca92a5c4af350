#include "core/services.h"

#include <cstdio>
#include <cstdlib>

#include "core/byte_sink.h"
#include "core/messages.h"

namespace rastrel {

namespace {

void (*exit_hook)() = nullptr;

} // namespace

void arm_exit_hook(void (*finish)()) { exit_hook = finish; }

void end_run(int status) {
  if (void (*finish)() = exit_hook) {
    exit_hook = nullptr; // a failure inside it ends the run without it
    finish();
  }
  if (!flush_output() && status == 0) {
    std::fputs(msg::output_failed, stderr);
    status = 1;
  }
  std::exit(status);
}

void fail(const char* message, int status) {
  std::fputs(message, stderr);
  end_run(status);
}

void print_usage_and_exit() {
  for (const char* line : msg::usage_lines) std::fputs(line, stderr);
  end_run(1);
}

void fail_with_usage(const char* message) {
  std::fputs(message, stderr);
  print_usage_and_exit();
}

void fail_with_usage(const char* format, const char* argument) {
  std::fprintf(stderr, format, argument);
  print_usage_and_exit();
}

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

void* checked_alloc(uint16_t count) {
  // malloc(0) may give a unique pointer; ask for one byte so that the block
  // is always usable.
  void* block = std::malloc(count > 0 ? count : 1u);
  if (block == nullptr) fail_out_of_memory();
  return block;
}

} // namespace rastrel
