// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

// Prepares a run of rastrel from an argument list or from raw fuzz bytes and gives back its
// result. Fuzz bytes are first decoded into options and data; the data then reach the child as a
// palette file, through a pipe or as a source file, and all three ways end in run_bounded. The
// folder listing and the report check take no part in a run.
BoundedRun run_bounded(const std::vector<std::string>& args, const std::string& input, bool pipe_input,
                       int limit_seconds) {
  ChildStreams how;
  how.stdout_path = "/dev/null";
  how.limit_seconds = limit_seconds;
  if (pipe_input) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    // The child is not started yet and nothing drains the pipe, so a blocking write of more than
    // it holds would hang here.
    write_all(fds[1], input); // whatever does not fit is left out
    ::close(fds[1]);
    how.stdin_fd = fds[0];
  } else {
    how.stdin_fd = ::open("/dev/null", O_RDONLY);
  }
  return run_rastrel(args, {}, how);
}

BoundedRun run_fuzz_input(const std::string& input, int limit_seconds) {
  rastrel_fuzz::FuzzRun run = rastrel_fuzz::decode_fuzz_input(input);
  std::vector<std::string> args = run.options;
  if (run.data_is_palette) {
    args.push_back("-palette=" + write_temp_file("fuzz-palette", run.data));
    args.push_back(write_temp_file("fuzz-source", rastrel_fuzz::palette_run_source()));
    return run_bounded(args, "", false, limit_seconds);
  }
  if (run.from_stdin) {
    args.emplace_back("-");
    return run_bounded(args, run.data, true, limit_seconds);
  }
  args.push_back(write_temp_file("fuzz-source", run.data));
  return run_bounded(args, "", false, limit_seconds);
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty range instead of an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

bool has_sanitizer_report(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}
