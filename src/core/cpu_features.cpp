// SPDX-License-Identifier: MIT
#include "core/cpu_features.h"

namespace rastrel {

bool cpu_has_ssse3() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = [] {
    __builtin_cpu_init(); // may run before the library's own constructor has
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
#else
  return false;
#endif
}

} // namespace rastrel
