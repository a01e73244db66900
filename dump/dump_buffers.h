#pragma once
// The dump job's process-global buffers. Only the worker thread touches
// them, one job at a time.

#include "dump/ines_image.h"

#include <cstdint>

// The iNES image under construction, laid out exactly as the file.
extern std::uint8_t image[image_size];
// The bank read last, before its CRC-32 check.
extern std::uint8_t read_buffer[bank_size];
