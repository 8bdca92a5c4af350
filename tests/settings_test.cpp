// SPDX-License-Identifier: MIT
// match_option and the integer values of the options, in-process.
#include <gtest/gtest.h>

#include <string>

#include "driver/settings.h"

using rastrel::match_option;
using rastrel::option_integer;

namespace {

struct MatchCase {
  const char* text; // the argument after its '-'
  const char* keyword;
  int matched;
  const char* value; // where the cursor stands afterwards
};

TEST(MatchOption, Table) {
  const MatchCase cases[] = {
      {"hsize=640", "hsize", 1, "640"},
      {"hsize640", "hsize", 1, "640"},
      {"hsize", "hsize", 1, ""},
      {"hsize=", "hsize", 1, ""},
      {"hsizex", "hsize", 0, "hsizex"},
      {"hsiz", "hsize", 0, "hsiz"},
      {"gifgray", "gif", 0, "gifgray"},
      {"gifgray", "gifgray", 1, ""},
      {"p", "pbm", 0, "p"},
      {"", "r", 0, ""},
      {"r=1", "r", 1, "1"},
      {"reverse", "r", 0, "reverse"},
      {"c35", "c3", 1, "5"},
      {"pbm\x80", "pbm", 0, "pbm\x80"},
      {"dither=c3", "dither", 1, "c3"},
      {"ditherc3", "dither", 0, "ditherc3"},
  };
  for (const MatchCase& c : cases) {
    const char* cursor = c.text;
    EXPECT_EQ(match_option(&cursor, c.keyword), c.matched) << c.text << " / " << c.keyword;
    EXPECT_EQ(std::string(cursor), c.value) << c.text << " / " << c.keyword;
  }
}

TEST(OptionInteger, SignsSpacesAndRange) {
  EXPECT_EQ(option_integer("640x"), 640);
  EXPECT_EQ(option_integer("  -12"), -12);
  EXPECT_EQ(option_integer("+8;"), 8);
  EXPECT_EQ(option_integer(""), 0);
  EXPECT_EQ(option_integer("abc"), 0);
  EXPECT_EQ(option_integer("32767"), 32767);
  EXPECT_EQ(option_integer("-32768"), -32768);
  EXPECT_EQ(option_integer("-0000000000000032768"), -32768); // leading zeros do not count
  // Out of range by the exact value: nothing wraps, at 16 or at 32 bits.
  EXPECT_EQ(option_integer("32768"), std::nullopt);
  EXPECT_EQ(option_integer("-32769"), std::nullopt);
  EXPECT_EQ(option_integer("65536"), std::nullopt);
  EXPECT_EQ(option_integer("65636"), std::nullopt);
  EXPECT_EQ(option_integer("4294967936"), std::nullopt);
  EXPECT_EQ(option_integer("99999999999999999999999"), std::nullopt);
}

} // namespace
