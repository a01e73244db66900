#pragma once
// A reader plugged in: a simulated reader on the one removable drive of a
// fake system, which is the current operating-system layer while this lives,
// and the link's state as at process start.

#include "tests/support/fake_os.h"
#include "tests/support/reader_simulator.h"
#include "tests/support/temp_dir.h"

struct PluggedReader {
    explicit PluggedReader(sim::Cartridge cartridge = sim::random_cartridge(1),
                           sim::InfoBlock info = {});

    TempDir drive;
    fake::FakeOs fake;
    os::ScopedOs installed{fake};
    sim::ReaderSimulator reader;
};
