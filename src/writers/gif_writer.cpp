#include "writers/gif_writer.h"

#include "driver/messages.h"
#include "driver/services.h"

namespace rastrel {

// Placeholder until the GIF writer lands.
void begin_gif(const ImageDesc&, ImageDesc&) { fail(msg::no_memory, 1); }
void write_gif_palette(const ImageDesc&, const ImageDesc&) {}

} // namespace rastrel
