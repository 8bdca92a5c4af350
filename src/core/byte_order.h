// SPDX-License-Identifier: MIT
// Little-endian words in byte memory: loads and stores of any alignment that
// give the same bytes on every processor, one move each where the
// processor's own order is little-endian.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace rastrel {

// `w` with its bytes in the opposite order.
template <typename Word> constexpr Word swap_bytes(Word w) {
  if constexpr (sizeof w == 8)
    return static_cast<Word>(__builtin_bswap64(w));
  else if constexpr (sizeof w == 4)
    return static_cast<Word>(__builtin_bswap32(w));
  else if constexpr (sizeof w == 2)
    return static_cast<Word>(__builtin_bswap16(w));
  else
    return w;
}

// The unsigned word of type Word whose bytes, lowest first, are p[0 ..].
template <typename Word> inline Word load_le(const uint8_t* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big && sizeof w > 1) w = swap_bytes(w);
  return w;
}

// Stores the bytes of `w`, lowest first, to p[0 .. sizeof w - 1].
template <typename Word> inline void store_le(uint8_t* p, Word w) {
  if constexpr (std::endian::native == std::endian::big && sizeof w > 1) w = swap_bytes(w);
  std::memcpy(p, &w, sizeof w);
}

inline uint64_t load_le64(const uint8_t* p) { return load_le<uint64_t>(p); }
inline uint32_t load_le32(const uint8_t* p) { return load_le<uint32_t>(p); }
inline void store_le64(uint8_t* p, uint64_t w) { store_le(p, w); }
inline void store_le32(uint8_t* p, uint32_t w) { store_le(p, w); }

} // namespace rastrel
