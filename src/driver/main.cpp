// SPDX-License-Identifier: MIT
// rastrel: converts one PNM, GIF or assist art image to raw PNM or GIF87a on
// standard output, in one streaming pass.
#include "driver/run.h"

int main(int argc, char** argv) { rastrel::run_rastrel_main(argc, argv); }
