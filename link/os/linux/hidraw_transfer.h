#pragma once
// One report read from an open hidraw node (writes go through a
// HidrawWriter). A read waits with poll(), so a read that times out never
// started and nothing can write into the caller's report afterwards.

#include "link/os/os.h"

#include <cstdint>

// Reads one report into `report` (room for `length` bytes) with the report ID
// byte first. hidraw hands over reports of a device without report IDs
// without that byte, so for `numbered_reports` false the data go to report + 1,
// report[0] is set to 0 and the count includes it.
os::Transfer hidraw_read(int fd, std::uint8_t* report, std::uint32_t length,
                         std::uint32_t timeout_ms, bool numbered_reports);
