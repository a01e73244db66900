// Whole NES dumps against the reader simulator, on real files in temporary
// folders: how many command files the dump writes, how many window and ROM
// reads it makes and how many bytes it reads, beside the protocol's minimum,
// and the median wall time of a dump.
//
// Usage: dump_benchmark [runs]   (default 21 dumps per firmware)
// Exit status 1 when a dump fails or needs more than the minimum.

#include "dump/dump_thread.h"
#include "link/reader_discovery.h"
#include "tests/support/known_cartridge.h"
#include "tests/support/plugged_reader.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Counts {
    int command_files = 0;
    int window_reads = 0;
    int rom_reads = 0;
    std::uint64_t bytes_read = 0;
};

Counts operator-(const Counts& a, const Counts& b)
{
    return {a.command_files - b.command_files, a.window_reads - b.window_reads,
            a.rom_reads - b.rom_reads, a.bytes_read - b.bytes_read};
}

struct Firmware {
    const char* identity;
    const char* how;
    Counts minimum; // what the protocol needs for one dump after discovery
};

// One reader on one removable drive, as the dump meets it.
class Rig {
public:
    explicit Rig(const Firmware& firmware) : plugged_(known_cartridge(0), info(firmware))
    {
        // A functor without a context object is called directly, on the worker.
        QObject::connect(&worker_, &DumpThread::error, [this](int result) { result_ = result; });
    }

    // What the link has done on the reader's drive since the counters were
    // last cleared; then clears them.
    Counts take_counts()
    {
        fake::FakeOs& system = plugged_.fake;
        const sim::ReaderSimulator& reader = plugged_.reader;
        Counts counts;
        for (int n = 0; n < 4; ++n)
            counts.command_files +=
                system.writes[plugged_.drive.path("CMD" + std::to_string(n) + ".CMD")];
        counts.window_reads = system.reads[reader.window_path()];
        counts.rom_reads = system.reads[reader.rom_path()];
        counts.bytes_read =
            system.bytes_read[reader.window_path()] + system.bytes_read[reader.rom_path()];
        system.writes.clear();
        system.reads.clear();
        system.bytes_read.clear();
        return counts;
    }

    // One whole dump, discovery included; false when it did not succeed.
    bool dump()
    {
        result_ = -1;
        worker_.job = 2;
        worker_.file_name = QString::fromStdString(images_.path("cart.nes"));
        worker_.start();
        worker_.wait();
        return result_ == 1;
    }

private:
    static sim::InfoBlock info(const Firmware& firmware)
    {
        sim::InfoBlock block;
        block.firmware = firmware.identity;
        return block;
    }

    PluggedReader plugged_;
    TempDir images_;
    DumpThread worker_;
    int result_ = -1;
};

void print_row(const char* what, const Counts& counts, bool with_bytes = true)
{
    std::printf("  %-22s %13d %13d %10d", what, counts.command_files, counts.window_reads,
                counts.rom_reads);
    if (with_bytes)
        std::printf(" %11llu", static_cast<unsigned long long>(counts.bytes_read));
    std::printf("\n");
}

bool within(const Counts& counts, const Counts& minimum)
{
    return counts.command_files <= minimum.command_files &&
           counts.window_reads <= minimum.window_reads && counts.rom_reads <= minimum.rom_reads;
}

// Runs `runs` dumps with this firmware and prints what they cost. False when
// a dump failed or a dump needed more than the minimum.
bool measure(const Firmware& firmware, int runs)
{
    std::printf("%s (%s), %d dumps\n", firmware.identity, firmware.how, runs);
    Rig rig(firmware);

    reader_open();
    const Counts discovery = rig.take_counts();

    std::vector<double> milliseconds;
    Counts dump;
    bool all_within = true;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const bool succeeded = rig.dump();
        const auto end = std::chrono::steady_clock::now();
        if (!succeeded) {
            std::printf("  dump %d failed\n", run + 1);
            return false;
        }
        milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        dump = rig.take_counts() - discovery;
        all_within = all_within && within(dump, firmware.minimum);
    }

    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("  %-22s %13s %13s %10s %11s\n", "", "command files", "window reads", "ROM reads",
                "bytes read");
    print_row("discovery", discovery);
    print_row("dump after discovery", dump);
    print_row("protocol's minimum", firmware.minimum, false);
    std::printf("  median wall time of a whole dump: %.2f ms\n\n",
                milliseconds[milliseconds.size() / 2]);
    return all_within;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;

    // Below 403 every 2 KB of memory is one command and one window read:
    // the firmware query, 8 for the fixed bank, 7 x (select + 8), the status.
    // From 403 memory comes from the ROM file with no command at all.
    const Firmware firmwares[] = {
        {"NES_ZK350_FW402", "memory read through command 0x04", {73, 66, 0, 0}},
        {"NES_ZK350_FW403", "memory read from the ROM file", {9, 2, 8, 0}},
    };
    bool all_within = true;
    for (const Firmware& firmware : firmwares)
        all_within = measure(firmware, runs) && all_within;
    std::printf(all_within ? "Every dump succeeded within the protocol's minimum.\n"
                           : "A dump failed or needed more than the protocol's minimum.\n");
    return all_within ? 0 : 1;
}
