// GIF LZW encoder in two layers: the code packer, which gathers codes least
// significant bit first in a 16-bit accumulator and cuts the bytes into
// 254-byte data sub-blocks, and the string table, found through a 5003-slot
// open-addressing hash table and restarted with a clear code once all 4096
// codes are spent.
#include "writers/lzw_encoder.h"

#include "driver/byte_sink.h"
#include "driver/services.h"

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

// Packer state.
uint16_t accumulator = 0; // bits not yet in the block buffer, oldest lowest
int16_t bit_count = 0;    // valid bits in the accumulator, 0..15
uint8_t block[block_size];
int16_t block_fill = 0; // 0..254; always even between codes

// Encoder state.
HashSlot* table = nullptr;
int16_t clear_code = 4;
int16_t code_size = 3;       // width of the codes written now, m + 1..12
int16_t next_code = 6;       // code of the next table entry, clear + 2..4096
int16_t prefix = -1;         // code of the string matched so far; -1 before the first index

void write_block() {
  put8(static_cast<uint8_t>(block_fill));
  put_bytes(block, block_fill);
  block_fill = 0;
}

void store_byte(uint8_t byte) {
  // The fill is even before every pair and the buffer is written when it
  // reaches 254, so there is always room; the check only guards the index.
  if (block_fill >= block_size) write_block();
  block[block_fill++] = byte;
}

void flush_packer() {
  if (bit_count > 0) store_byte(static_cast<uint8_t>(accumulator & 0xFF));
  if (bit_count > 8) store_byte(static_cast<uint8_t>(accumulator >> 8));
  if (block_fill > 0) write_block();
  accumulator = 0;
  bit_count = 0;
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
  if (n > 12) n = 12;
  code = static_cast<uint16_t>(code & ((1u << n) - 1u));
  const int16_t b = bit_count;
  // Only the low 16 bits stay; the bits shifted out are taken again below.
  accumulator = static_cast<uint16_t>(accumulator | (code << b));
  if (b + n >= 16) {
    store_byte(static_cast<uint8_t>(accumulator & 0xFF));
    store_byte(static_cast<uint8_t>(accumulator >> 8));
    if (block_fill == block_size) write_block();
    // b is at least 4 here, so the shift is 12 or less.
    accumulator = static_cast<uint16_t>(code >> (16 - b));
  }
  bit_count = static_cast<int16_t>((b + n) % 16);
}

void reset_lzw_encoder() {
  for (int16_t i = 0; i < hash_slots; ++i) table[i].key = -1;
  next_code = static_cast<int16_t>(clear_code + 2);
  code_size = 0;
  for (int16_t c = clear_code; c != 0; c = static_cast<int16_t>(c >> 1)) ++code_size;
}

void start_lzw_encoder(int m) {
  if (m < 2) m = 2;
  if (m > 8) m = 8;
  clear_code = static_cast<int16_t>(1 << m);
  if (table == nullptr)
    table = static_cast<HashSlot*>(checked_far_alloc(static_cast<int16_t>(hash_slots * sizeof(HashSlot))));
  put_gif_code(0, 0);
  reset_lzw_encoder();
  put_gif_code(static_cast<uint16_t>(clear_code), code_size);
  prefix = -1;
}

void put_gif_index(int index) {
  // Indices are below the clear code (at most 255); taking the low byte
  // keeps the first slot below 4096 whatever the caller passes.
  const int32_t c = index & 0xFF;
  if (prefix == -1) {
    prefix = static_cast<int16_t>(c);
    return;
  }
  const int32_t key = c * 4096 + prefix;
  int32_t slot = (c << 4) ^ prefix; // 0..4095
  if (table[slot].key == key) {
    prefix = static_cast<int16_t>(table[slot].code);
    return;
  }
  if (table[slot].key >= 0) {
    const int32_t d = slot == 0 ? 1 : hash_slots - slot;
    // A free slot always exists and the probe visits every slot, so the
    // bound is never reached. Later probes treat a slot holding key 0 as
    // free, unlike the first one.
    for (int32_t probe = 0; probe < hash_slots; ++probe) {
      slot -= d;
      if (slot < 0) slot += hash_slots;
      if (table[slot].key == key) {
        prefix = static_cast<int16_t>(table[slot].code);
        return;
      }
      if (table[slot].key <= 0) break;
    }
  }
  put_gif_code(static_cast<uint16_t>(prefix), code_size);
  prefix = static_cast<int16_t>(c);
  if (next_code == max_codes) {
    // Every code is spent: restart the table. The new string is not stored.
    put_gif_code(static_cast<uint16_t>(clear_code), code_size);
    reset_lzw_encoder();
    return;
  }
  table[slot].key = key;
  table[slot].code = static_cast<uint16_t>(next_code);
  ++next_code;
  if (next_code > (1 << code_size)) ++code_size;
}

void finish_gif() {
  if (prefix != -1) put_gif_code(static_cast<uint16_t>(prefix), code_size);
  put_gif_code(static_cast<uint16_t>(clear_code + 1), code_size);
  put_gif_code(0, -1);
  put8(0x00); // block terminator
  put8(0x3B); // trailer ';'
}

} // namespace rastrel
