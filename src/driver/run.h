// SPDX-License-Identifier: MIT
// The whole run sequence of the program: the command line, the source, the
// tone table, the geometry, the target header and the rows. Shared by the
// program's entry point and the fuzzing entry point, so both run exactly
// the same code.
#pragma once

namespace rastrel {

// Runs one conversion as the command line says and ends the process with
// the run's exit status; never returns.
[[noreturn]] void run_rastrel_main(int argc, const char* const* argv);

} // namespace rastrel
