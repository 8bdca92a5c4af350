// SPDX-License-Identifier: MIT
// What the processor offers beyond the baseline that the program is built
// for, found once, at the first question, by the processor's own
// identification instruction (a few executions of it, where the compiler
// library's full survey of the processor takes several times as many, each
// costly in a virtual machine). The fast paths that use an extension keep a
// plain path for processors without it.
#pragma once

namespace rastrel {

// SSSE3 (the byte shuffle), on x86; false elsewhere.
bool cpu_has_ssse3();

// AVX2, with the system saving the 256-bit registers; false elsewhere.
bool cpu_has_avx2();

// AVX-512 with byte and word instructions (BW) and the byte permutes
// (VBMI), with the system saving the 512-bit and mask registers; false
// elsewhere.
bool cpu_has_avx512_vbmi();

// Everything of the x86-64-v3 level (AVX2, BMI1, BMI2, FMA, F16C, LZCNT,
// MOVBE and the x86-64-v2 extensions below them); false elsewhere.
bool cpu_has_x86_64_v3();

} // namespace rastrel

// RASTREL_DISPATCHED(TARGET, HAS, RET, NAME, PARAMS, ARGS) defines the
// function RET NAME PARAMS from the inline function NAME##_body (which has
// the same parameters): built twice, once for the GCC target TARGET and once
// for the baseline, it runs the first where HAS() is true. A build may turn
// the second build off with RASTREL_NO_FUNCTION_CLONES (the fuzzing build
// does), leaving the baseline alone. NAME##_body is always inlined, so that
// each build compiles it for its own target.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(RASTREL_NO_FUNCTION_CLONES)
#define RASTREL_DISPATCHED(target_name, has, ret, name, params, args)                                                  \
  __attribute__((target(target_name))) ret name##_for_target params { return name##_body args; }                       \
  ret name##_for_baseline params { return name##_body args; }                                                          \
  ret name params { return has() ? name##_for_target args : name##_for_baseline args; }
#else
#define RASTREL_DISPATCHED(target_name, has, ret, name, params, args)                                                  \
  ret name params { return name##_body args; }
#endif
