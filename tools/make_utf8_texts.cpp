// SPDX-License-Identifier: MIT
// Build step: writes the header that holds the UTF-8 form of every Japanese
// text of src/core/messages.h (the texts and the help lines), in the same
// order, converted from its Shift_JIS bytes with iconv. ASCII bytes are copied as they are (so a trail byte or
// a '\' can never turn into another character); each Shift_JIS character is
// converted on its own, and one that does not convert fails the build.
//
//   make_utf8_texts OUTPUT-HEADER
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>

#include "core/messages.h"

namespace {

[[noreturn]] void die(const char* what, const char* detail) {
  std::fprintf(stderr, "make_utf8_texts: %s%s\n", what, detail);
  std::exit(1);
}

// Lead bytes of the two-byte characters; 0xA1..0xDF are one-byte kana.
bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool is_kana_byte(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }

std::string convert_character(iconv_t cd, const char* bytes, size_t n) {
  char in[2];
  std::memcpy(in, bytes, n);
  char out[8];
  char* in_p = in;
  char* out_p = out;
  size_t in_left = n;
  size_t out_left = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1) || in_left != 0)
    die("a Shift_JIS character that iconv cannot convert in: ", bytes);
  return std::string(out, sizeof out - out_left);
}

std::string to_utf8(iconv_t cd, const char* text) {
  std::string utf8;
  for (const char* p = text; *p != '\0';) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      utf8 += *p++;
    } else if (is_lead_byte(c) && p[1] != '\0') {
      utf8 += convert_character(cd, p, 2);
      p += 2;
    } else if (is_kana_byte(c)) {
      utf8 += convert_character(cd, p, 1);
      p += 1;
    } else {
      die("a byte that begins no Shift_JIS character in: ", text);
    }
  }
  return utf8;
}

// A C string literal; every byte outside printable ASCII as a three-digit
// octal escape, which no following character can extend.
std::string literal(const std::string& bytes) {
  std::string s = "\"";
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += ch;
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '\t') {
      s += "\\t";
    } else if (c == '\r') {
      s += "\\r";
    } else if (c >= 0x20 && c < 0x7F) {
      s += ch;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      s += escape;
    }
  }
  return s + "\"";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: make_utf8_texts OUTPUT-HEADER", "");
  iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
  if (cd == reinterpret_cast<iconv_t>(-1)) die("iconv cannot convert from SHIFT_JIS to UTF-8", "");

  std::string header = "// Made by tools/make_utf8_texts from src/core/messages.h when the program is\n"
                       "// built: the UTF-8 form of each Japanese text, in Id order, and of each\n"
                       "// Japanese help line, in table order. Do not edit.\n"
                       "#pragma once\n\n#include \"core/messages.h\"\n\nnamespace rastrel::msg {\n\n"
                       "inline constexpr const char* utf8_texts[] = {\n";
  for (const rastrel::msg::Text& text : rastrel::msg::texts)
    header += "    " + literal(to_utf8(cd, text.japanese)) + ",\n";
  header += "};\nstatic_assert(sizeof utf8_texts / sizeof utf8_texts[0] == text_count);\n\n"
            "inline constexpr const char* utf8_help_lines[] = {\n";
  for (const rastrel::msg::HelpLine& line : rastrel::msg::help_lines)
    header +=
        "    " + (line.japanese == nullptr ? std::string("nullptr") : literal(to_utf8(cd, line.japanese))) + ",\n";
  header += "};\nstatic_assert(sizeof utf8_help_lines / sizeof utf8_help_lines[0] == help_line_count);\n\n"
            "} // namespace rastrel::msg\n";
  iconv_close(cd);

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) die("cannot write ", argv[1]);
  const bool written = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  if (std::fclose(out) != 0 || !written) die("cannot write ", argv[1]);
  return 0;
}
