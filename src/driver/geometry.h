// Trimming and the target size: reports the conversion, checks the trim,
// removes the margins from the source size and completes the target size.
#pragma once

#include "driver/image.h"

namespace rastrel {

// Ends the run with the trim message on a bad trim, and with the memory
// message when a derived size does not fit 16 bits.
void decide_geometry(ImageDesc& source, ImageDesc& target);

} // namespace rastrel
