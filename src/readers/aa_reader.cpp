#include "readers/aa_reader.h"

#include "driver/messages.h"
#include <cstdio>

#include "driver/services.h"

namespace rastrel {

// Placeholder until the reader lands: assist art sources are refused.
void read_aa_header(ByteSource&, ImageDesc&) {
  fputs(msg::not_recognised, stderr);
  print_usage_and_exit();
}

int read_aa_mono_pixel(ByteSource&) { return 255; }
int read_aa_color_pixel(ByteSource&) { return 7; }

} // namespace rastrel
