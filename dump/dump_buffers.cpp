/*
 * Defines both global buffers, allocated statically and zero-initialised.
 */
#include "dump/dump_buffers.h"

std::uint8_t image[image_size];
std::uint8_t read_buffer[bank_size];
