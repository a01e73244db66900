/*
 * Clears the link's state through the installed fake layer, then makes the folder the fake's one
 * drive.
 */
#include "tests/support/plugged_reader.h"

#include "tests/support/link_state.h"

#include <utility>

PluggedReader::PluggedReader(sim::Cartridge cartridge, sim::InfoBlock info)
    : reader(fake, drive.root(), std::move(cartridge), std::move(info))
{
    reset_reader_link();
    fake.drives = {{drive.root(), true}};
}
