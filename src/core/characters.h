// SPDX-License-Identifier: MIT
// The character classes of the program's own parsing (option values, header
// fields), in the C locale whatever the environment says.
#pragma once

namespace rastrel {

// '0' .. '9'.
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A space, tab, line feed, vertical tab, form feed or carriage return.
constexpr bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace rastrel
