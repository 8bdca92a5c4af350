// SPDX-License-Identifier: MIT
// What the processor offers beyond the baseline that the program is built
// for, found once, at the first question. The fast paths that use an
// extension keep a plain path for processors without it.
#pragma once

namespace rastrel {

// SSSE3 (the byte shuffle), on x86; false elsewhere.
bool cpu_has_ssse3();

} // namespace rastrel
