// GIF LZW encoder in two layers: the code packer, which gathers codes least
// significant bit first in a 16-bit accumulator and cuts the bytes into
// 254-byte data sub-blocks, and the string table, found through a 5003-slot
// open-addressing hash table and restarted with a clear code once all 4096
// codes are spent.
#include "writers/lzw_encoder.h"

#include "core/byte_sink.h"
#include "core/services.h"

namespace rastrel {
namespace {

// One string of the table: key = index * 4096 + prefix code, -1 when free.
// Packed to six bytes so that the table is the one block of 30018 bytes.
struct __attribute__((packed)) HashSlot {
  int32_t key;
  uint16_t code;
};
static_assert(sizeof(HashSlot) == 6);

constexpr int16_t hash_slots = 5003; // prime: every probe sequence reaches every slot
constexpr int16_t max_codes = 4096;  // 12-bit codes
constexpr int16_t block_size = 254;  // bytes per data sub-block

// Packer state. Codes enter the accumulator least significant bit first;
// whole bytes leave it for the block buffer, which becomes a 254-byte data
// sub-block whenever it is full. Taking the bytes one at a time rather than
// in pairs gives the same bytes and the same cuts: both fill the buffer in
// order and write it at 254 bytes.
uint32_t accumulator = 0; // bits not yet in the block buffer, oldest lowest
int32_t bit_count = 0;    // valid bits in the accumulator, 0..7 between codes
uint8_t block[block_size];
int32_t block_fill = 0; // 0..253 between codes

// Encoder state.
HashSlot* table = nullptr;
int16_t clear_code = 4;
int32_t code_size = 3;  // width of the codes written now, m + 1..12
int32_t next_code = 6;  // code of the next table entry, clear + 2..4096
int32_t prefix = -1;    // code of the string matched so far; -1 before the first index

void write_block() {
  put8(static_cast<uint8_t>(block_fill));
  put_bytes(block, block_fill);
  block_fill = 0;
}

inline void pack_code(uint32_t code, int32_t n) {
  accumulator |= (code & ((1u << n) - 1u)) << bit_count;
  bit_count += n;
  while (bit_count >= 8) {
    block[block_fill++] = static_cast<uint8_t>(accumulator);
    if (block_fill == block_size) write_block();
    accumulator >>= 8;
    bit_count -= 8;
  }
}

void flush_packer() {
  if (bit_count > 0) {
    block[block_fill++] = static_cast<uint8_t>(accumulator);
    if (block_fill == block_size) write_block();
  }
  if (block_fill > 0) write_block();
  accumulator = 0;
  bit_count = 0;
}

// Looks for the string `prefix` + c. Gives its slot with found set, or the
// slot where a new string goes. The first probe counts a slot as taken when
// its key is 0 or more; later probes only when it is above 0, so a later
// probe stores over a string with key 0 (index 0 after prefix code 0).
inline int32_t find_slot(int32_t key, int32_t c, int32_t pre, bool& found) {
  int32_t slot = (c << 4) ^ pre; // 0..4095
  found = table[slot].key == key;
  if (found || table[slot].key < 0) return slot;
  const int32_t d = slot == 0 ? 1 : hash_slots - slot;
  // A free slot always exists and the probe visits every slot, so the
  // bound is never reached.
  for (int32_t probe = 0; probe < hash_slots; ++probe) {
    slot -= d;
    if (slot < 0) slot += hash_slots;
    const int32_t k = table[slot].key;
    if (k == key) {
      found = true;
      return slot;
    }
    if (k <= 0) break;
  }
  return slot;
}

// Feeds one index: extends the current string or writes its code and
// starts the next one.
inline void feed_index(int32_t c) {
  if (prefix == -1) {
    prefix = c;
    return;
  }
  const int32_t key = c * 4096 + prefix;
  bool found = false;
  const int32_t slot = find_slot(key, c, prefix, found);
  if (found) {
    prefix = table[slot].code;
    return;
  }
  pack_code(static_cast<uint32_t>(prefix), code_size);
  prefix = c;
  if (next_code == max_codes) {
    // Every code is spent: restart the table. The new string is not stored.
    pack_code(static_cast<uint32_t>(clear_code), code_size);
    reset_lzw_encoder();
    return;
  }
  table[slot].key = key;
  table[slot].code = static_cast<uint16_t>(next_code);
  ++next_code;
  if (next_code > (1 << code_size)) ++code_size;
}

} // namespace

void put_gif_code(uint16_t code, int16_t n) {
  if (n == 0) {
    accumulator = 0;
    bit_count = 0;
    block_fill = 0;
    return;
  }
  if (n < 0) {
    flush_packer();
    return;
  }
  pack_code(code, n > 12 ? 12 : n);
}

void reset_lzw_encoder() {
  for (int16_t i = 0; i < hash_slots; ++i) table[i].key = -1;
  next_code = clear_code + 2;
  code_size = 0;
  for (int32_t c = clear_code; c != 0; c >>= 1) ++code_size;
}

void start_lzw_encoder(int m) {
  if (m < 2) m = 2;
  if (m > 8) m = 8;
  clear_code = static_cast<int16_t>(1 << m);
  if (table == nullptr)
    table = static_cast<HashSlot*>(checked_far_alloc(static_cast<int16_t>(hash_slots * sizeof(HashSlot))));
  put_gif_code(0, 0);
  reset_lzw_encoder();
  put_gif_code(static_cast<uint16_t>(clear_code), static_cast<int16_t>(code_size));
  prefix = -1;
}

// Indices are below the clear code (at most 255); taking the low byte
// keeps the first slot below 4096 whatever the caller passes.
void put_gif_index(int index) { feed_index(index & 0xFF); }

void put_gif_row(const uint8_t* indices, int32_t n) {
  for (int32_t i = 0; i < n; ++i) feed_index(indices[i]);
}

void finish_gif() {
  if (prefix != -1) pack_code(static_cast<uint32_t>(prefix), code_size);
  pack_code(static_cast<uint32_t>(clear_code + 1), code_size);
  put_gif_code(0, -1);
  put8(0x00); // block terminator
  put8(0x3B); // trailer ';'
}

} // namespace rastrel
