// SPDX-License-Identifier: MIT
// Every test runs the program, and the peer tools, in the C locale: the
// messages that the tests compare are the Shift_JIS bytes, whatever the
// locale of the shell that starts the tests. The tests of the UTF-8 texts
// give their child processes a locale of their own.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class CLocale : public ::testing::Environment {
public:
  void SetUp() override { ::setenv("LC_ALL", "C", 1); }
};

[[maybe_unused]] ::testing::Environment* const c_locale = ::testing::AddGlobalTestEnvironment(new CLocale);

} // namespace
