#include "readers/source_pixel.h"

#include "driver/services.h"
#include "driver/settings.h"
#include "readers/aa_reader.h"
#include "readers/gif_reader.h"
#include "readers/pnm_reader.h"
#include "tone/tone.h"

namespace rastrel {
namespace {

int16_t source_format = FMT_RAW_PBM;

// Two-level values carry the reverse option here; they skip the tone table.
int16_t bilevel(int v) { return static_cast<int16_t>(reverse_output() == 1 ? 255 - v : v); }

} // namespace

void select_source_format(int16_t format) { source_format = format; }

RgbPixel read_rgb_pixel(ByteSource& src) {
  RgbPixel p = source_format == FMT_PPM ? read_ppm_triple(src) : read_raw_ppm_triple(src);
  const auto& tone = tone_table();
  return {tone[p.r], tone[p.g], tone[p.b]};
}

int16_t read_source_pixel(ByteSource& src) {
  const auto& tone = tone_table();
  switch (source_format) {
  case FMT_PBM: return bilevel(read_pbm_pixel(src));
  case FMT_PGM: return tone[static_cast<size_t>(read_pgm_sample(src))];
  case FMT_RAW_PBM: return bilevel(read_raw_pbm_pixel(src));
  case FMT_RAW_PGM: return tone[static_cast<size_t>(read_raw_pgm_sample(src))];
  case FMT_GIF: {
    int index = decode_gif_pixel(src);
    if (index < 0) end_run(255); // the decoder has written its message
    return static_cast<int16_t>(index);
  }
  case FMT_AA_MONO: return bilevel(read_aa_mono_pixel(src));
  case FMT_AA_COLOR: return static_cast<int16_t>(read_aa_color_pixel(src));
  default: return 0;
  }
}

} // namespace rastrel
