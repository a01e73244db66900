// The NES dump job: identify the cartridge by its fixed bank, read and check
// the seven switched banks, and save the iNES image.

#include "dump/dump_buffers.h"
#include "dump/dump_thread.h"
#include "dump/ines_image.h"
#include "dump/known_carts.h"
#include "dump/plain_text.h"
#include "link/checksums.h"
#include "link/drive_channel.h"
#include "link/reader_commands.h"
#include "link/reader_discovery.h"
#include "link/reader_link.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>

namespace {

constexpr std::uint32_t fixed_bank_address = 0xC000;
constexpr std::uint32_t switched_bank_address = 0x8000;
// Bank n is switched in by writing 0xF0 + n to 0xFFF0 + n.
constexpr std::uint32_t bank_select_address = 0xFFF0;
constexpr std::uint32_t bank_select_value = 0xF0;
// Mismatches over the whole dump, all banks together, before it gives up.
constexpr int mismatch_limit = 128;
// Board status low nibble of a vertically mirrored board.
constexpr std::uint8_t vertical_mirroring_status = 0x0A;

std::uint32_t crc_of_read_buffer()
{
    return crc32_calc(read_buffer, static_cast<std::uint32_t>(bank_size));
}

const std::uint32_t* entry_for_fixed_bank(std::uint32_t crc)
{
    for (const auto& entry : known_carts)
        if (entry[fixed_bank] == crc)
            return entry;
    return nullptr;
}

// The link's path that names exactly `file_name`; false when none does,
// because a name that cannot be carried over exactly, or one holding a NUL,
// would be saved under a different name.
bool path_for(const QString& file_name, std::string& path)
{
#ifdef Q_OS_WIN
    // The Windows layer turns UTF-8 into the system's UTF-16 names.
    const QByteArray encoded = file_name.toUtf8();
    const bool exact = QString::fromUtf8(encoded) == file_name;
#else
    // File names are bytes in the locale's encoding, as Qt and the file
    // dialog read them.
    const QByteArray encoded = QFile::encodeName(file_name);
    const bool exact = QFile::decodeName(encoded) == file_name;
#endif
    if (!exact || encoded.contains('\0'))
        return false;
    path = encoded.toStdString();
    return true;
}

} // namespace

void DumpThread::dump_nes()
{
    if (!reader_open()) {
        emit err(tr("Open device error."));
        emit set_progress(1, 1);
        emit error(0);
        return;
    }
    // Log lines are HTML; the name is the device's own text, shown as plain text.
    const std::size_t name_length = wcsnlen(reader_link.name, std::size(reader_link.name));
    const QString reader_name =
        QString::fromWCharArray(reader_link.name, static_cast<int>(name_length));
    emit msg(tr("Open device :") + as_plain_text(reader_name));

    read_firmware_version();
    std::copy(std::begin(ines_header), std::end(ines_header), image);

    read_memory(fixed_bank_address, read_buffer, bank_size);
    const std::uint32_t* entry = entry_for_fixed_bank(crc_of_read_buffer());
    if (!entry) {
        emit err(QStringLiteral("Not support this cartridge."));
        emit error(0);
        return;
    }
    std::memcpy(image + bank_offset(fixed_bank), read_buffer, bank_size);

    // A dump that cannot be trusted ends without touching the file.
    const auto fail = [this] {
        emit err(tr("Dump failed. please try again."));
        emit error(0);
    };
    int mismatches = 0;
    for (std::uint32_t bank = 0; bank < fixed_bank;) {
        write_memory_byte(bank_select_address + bank, bank_select_value + bank);
        read_memory(switched_bank_address, read_buffer, bank_size);
        const std::uint32_t crc = crc_of_read_buffer();
        if (crc == entry[bank]) {
            std::memcpy(image + bank_offset(bank), read_buffer, bank_size);
            ++bank;
            emit msg(QString::asprintf("Dump bank %d %.8X.", static_cast<int>(bank), crc));
            continue;
        }
        emit err(QStringLiteral("Error crc, try again\n"));
        if (++mismatches == mismatch_limit) {
            fail();
            return;
        }
    }

    // No CRC covers the header: a status that never came is the command's
    // own start byte or an older answer, and would set the mirroring bit on
    // a guess.
    bool status_answered = false;
    const std::uint8_t status = read_board_status(&status_answered);
    if (!status_answered) {
        fail();
        return;
    }
    if ((status & 0x0F) == vertical_mirroring_status)
        image[ines_flags6] |= ines_vertical_mirroring;

    const std::uint32_t image_length = static_cast<std::uint32_t>(image_size);
    std::string path;
    const bool saved =
        path_for(file_name, path) && write_whole_file(path, image, image_length) == image_length;
    if (!saved) {
        emit err(tr("Save file error."));
        emit error(0);
        return;
    }
    const std::uint32_t file_crc = crc32_calc(image, image_length);
    // A file name may hold '<', '&' or a run of spaces too.
    emit msg(tr("Save file success.") + as_plain_text(file_name));
    emit msg(tr("File CRC: 0x") + QString::number(file_crc, 16));
    emit error(1);
}
