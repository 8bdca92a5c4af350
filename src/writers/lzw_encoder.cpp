#include "writers/lzw_encoder.h"

namespace rastrel {

// Placeholder until the encoder lands.
void start_lzw_encoder(int) {}
void put_gif_code(uint16_t, int16_t) {}
void reset_lzw_encoder() {}
void put_gif_index(int) {}
void finish_gif() {}

} // namespace rastrel
