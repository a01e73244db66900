#include "tests/support/link_state.h"

#include "link/hid_channel.h"
#include "link/reader_link.h"

#include <algorithm>

void reset_reader_link()
{
    // Closes the devices of an earlier test through the layer now current.
    hid_open(0, 0, 0, 0, 0);
    reader_link.cmd_counter = 0;
    reader_link.fw_date = 0;
    std::fill(std::begin(reader_link.name), std::end(reader_link.name), L'\0');
    reader_link.root.clear();
    std::fill(std::begin(reader_link.id), std::end(reader_link.id), 0);
    reader_link.read_event = os::no_event;
    reader_link.write_event = os::no_event;
    reader_link.fw_version = 0;
}
