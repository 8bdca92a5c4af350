// SPDX-License-Identifier: MIT
// Runs the built rastrel binary the way the fuzzing entry point does, for
// the tests that replay fuzz inputs and check resource bounds: standard
// output thrown away, the error stream kept, a watchdog against hangs, and
// the child's own peak resident set size.
#pragma once

#include <string>
#include <vector>

#include "cli_support.h"
#include "fuzz_input.h"

// A run of run_bounded: the error stream, the status, whether the watchdog
// ended it and the peak resident set (standard output is thrown away).
using BoundedRun = RunResult;

// Runs rastrel with `args` (program name excluded). With `pipe_input` set,
// `input` is on standard input from a pipe (cut to what one pipe holds, as
// the fuzzing entry point does); otherwise standard input is empty.
// The child is killed after `limit_seconds`.
BoundedRun run_bounded(const std::vector<std::string>& args, const std::string& input, bool pipe_input,
                       int limit_seconds);

// Runs one fuzz input exactly as rastrel_fuzz would: its options, its source
// from a regular file or a pipe.
BoundedRun run_fuzz_input(const std::string& input, int limit_seconds);

// Every file in the folder, sorted by name; empty when there is none.
std::vector<std::string> files_in(const std::string& dir);

// True when the error stream shows a sanitizer report.
bool has_sanitizer_report(const std::string& err);
