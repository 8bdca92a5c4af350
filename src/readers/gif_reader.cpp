#include "readers/gif_reader.h"

#include "driver/messages.h"
#include "driver/services.h"

namespace rastrel {

// Placeholder until the decoder lands: every GIF source is refused.
void read_gif_header(ByteSource&, ImageDesc&) { fail(msg::gif_unsupported, 255); }

int decode_gif_pixel(ByteSource&) { return -1; }

} // namespace rastrel
