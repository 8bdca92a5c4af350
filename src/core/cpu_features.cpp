// SPDX-License-Identifier: MIT
#include "core/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace rastrel {

// RASTREL_BASELINE_CPU: a build that answers no to every question, so that
// the baseline paths run (and are tested) on any processor.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(RASTREL_BASELINE_CPU)
namespace {

// All bits of `mask` set in `word`.
constexpr bool all_of(unsigned word, unsigned mask) { return (word & mask) == mask; }

// Each question asks the processor only what it needs, once. Leaves 7 and
// 0x80000001 are read only on processors with AVX, all of which have them.

// Leaf 1's ECX: SSE3 to AVX.
unsigned leaf1_ecx() {
  static const unsigned ecx = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
#if defined(__i386__)
    if (__get_cpuid_max(0, nullptr) < 1) return 0u; // a processor without the leaf
#endif
    __cpuid(1, a, b, c, d);
    return c;
  }();
  return ecx;
}

// Leaf 7's EBX (AVX2, BMI1, BMI2), or 0 unless the system saves the 256-bit
// registers: the processor offers XSAVE to the system (OSXSAVE) and XCR0
// holds the SSE and AVX state bits.
unsigned leaf7_ebx_with_avx_state() {
  static const unsigned ebx = [] {
    if (!all_of(leaf1_ecx(), bit_OSXSAVE | bit_AVX)) return 0u;
    unsigned xcr0_low = 0, xcr0_high = 0;
    // volatile: the instruction faults without OSXSAVE, so it must stay behind
    // the test above (an asm with outputs alone may be hoisted out of it).
    __asm__ volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if (!all_of(xcr0_low, 0x6)) return 0u;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(7, 0, a, b, c, d);
    return b;
  }();
  return ebx;
}

// Leaf 7's EBX and ECX where the system also saves the mask registers and
// the 512-bit ones (XCR0 bits 5, 6 and 7), else 0.
bool has_avx512_vbmi() {
  if (leaf7_ebx_with_avx_state() == 0) return false;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if (!all_of(xcr0_low, 0xE6)) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(7, 0, a, b, c, d);
  return all_of(b, bit_AVX512F | bit_AVX512BW) && (c & bit_AVX512VBMI) != 0;
}

bool has_x86_64_v3() {
  if ((leaf7_ebx_with_avx_state() & bit_AVX2) == 0) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0x80000001, a, b, c, d);
  const unsigned ecx1 = leaf1_ecx();
  const bool v2 = all_of(ecx1, bit_SSE3 | bit_SSSE3 | bit_SSE4_1 | bit_SSE4_2 | bit_POPCNT | bit_CMPXCHG16B) &&
                  (c & bit_LAHF_LM) != 0;
  return v2 && all_of(ecx1, bit_FMA | bit_MOVBE | bit_F16C | bit_XSAVE) &&
         all_of(leaf7_ebx_with_avx_state(), bit_BMI | bit_BMI2) && (c & bit_LZCNT) != 0;
}

} // namespace

bool cpu_has_ssse3() { return (leaf1_ecx() & bit_SSSE3) != 0; }

bool cpu_has_avx2() { return (leaf7_ebx_with_avx_state() & bit_AVX2) != 0; }

bool cpu_has_x86_64_v3() {
  static const bool has = has_x86_64_v3();
  return has;
}

bool cpu_has_avx512_vbmi() {
  static const bool has = has_avx512_vbmi();
  return has;
}
#else
bool cpu_has_ssse3() { return false; }
bool cpu_has_avx2() { return false; }
bool cpu_has_x86_64_v3() { return false; }
bool cpu_has_avx512_vbmi() { return false; }
#endif

} // namespace rastrel
