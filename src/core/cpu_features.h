// SPDX-License-Identifier: MIT
// What the processor offers beyond the baseline that the program is built
// for, found once, at the first question. The fast paths that use an
// extension keep a plain path for processors without it.
#pragma once

// Builds the function that follows once per listed target, the best one for
// the processor chosen at load time. A build may turn this off with
// RASTREL_NO_FUNCTION_CLONES (the fuzzing build does: AFL++'s coverage pass
// aborts on such functions), leaving the baseline build alone.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(RASTREL_NO_FUNCTION_CLONES)
#define RASTREL_FUNCTION_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#else
#define RASTREL_FUNCTION_CLONES(...)
#endif

namespace rastrel {

// SSSE3 (the byte shuffle), on x86; false elsewhere.
bool cpu_has_ssse3();

} // namespace rastrel
