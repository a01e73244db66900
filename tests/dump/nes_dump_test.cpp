// The NES dump job against the reader simulator: real files in temporary
// folders, one made-up removable drive, cartridges forged to the known table.

#include "dump/dump_thread.h"
#include "dump/known_carts.h"
#include "tests/dump/signal_log.h"
#include "tests/support/bytes.h"
#include "tests/support/known_cartridge.h"
#include "tests/support/plugged_reader.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QTextCodec>
#include <QtTest>

#include <zlib.h>

#include <vector>

namespace {

// The two firmware identifiers the tests run against. With from_403 the expected commands have no
// window reads, and the fake OS must see eight reads of the ROM file instead: the fixed bank plus
// the seven switched banks.
const QString below_403 = QStringLiteral("NES_ZK350_FW402");
const QString from_403 = QStringLiteral("NES_ZK350_FW403");

// The reader carries its identifier in its block, so discovery sends no
// command and every command the simulator receives is the dump's own.
sim::InfoBlock reader_info(const QString& firmware)
{
    sim::InfoBlock info;
    info.boot = true;
    info.firmware = firmware.toStdString();
    return info;
}

// A name from outside as its log line carries it: escaped, every space kept.
QString shown(const QString& name)
{
    // Escaping turns, for example, "a<b" into "a&lt;b" inside the span, so expected lines must
    // wrap names the same way.
    return "<span style=\"white-space:pre-wrap\">" + name.toHtmlEscaped() + "</span>";
}

// The first line of every dump that found the reader, and the only success line before the bank
// lines.
const QString reader_line = "msg Open device :" + shown("ZK350 Reader");

QString bank_line(int number, std::uint32_t crc)
{
    // %.8X pads to eight upper-case hex digits: bank 4 with CRC 0x1A2B3C gives "msg Dump bank 4
    // 001A2B3C.". Banks are numbered from 1.
    return QString::asprintf("msg Dump bank %d %.8X.", number, crc);
}

// It ends in a newline, unlike the other lines, and the log is compared character by character.
const QString crc_error = QStringLiteral("err Error crc, try again\n");

// What a dump of known entry `entry` reports when bank n misreads
// `misreads[n]` times first.
QStringList reports(int entry, const QString& file, const Bytes& image,
                    const std::vector<int>& misreads = std::vector<int>(7, 0))
{
    QStringList lines{reader_line};
    // known_carts[entry] holds the seven CRCs logged for the switched banks. misreads must have at
    // least seven entries, and each misread adds one crc_error line before that bank's line.
    for (int n = 0; n < 7; ++n) {
        for (int i = 0; i < misreads[n]; ++i)
            lines << crc_error;
        lines << bank_line(n + 1, known_carts[entry][n]);
    }
    // zlib's crc32 over the whole saved image, header included, starting from 0.
    const uLong crc = crc32(0L, image.data(), static_cast<uInt>(image.size()));
    // QString::number(crc, 16) gives lower-case digits without padding, unlike the bank lines. For
    // example, 0x0ABC shows as "0xabc". "error 1" is the success signal that ends the log.
    lines << "msg Save file success." + shown(file) << "msg File CRC: 0x" + QString::number(crc, 16)
          << "error 1";
    return lines;
}

// One command sector as a short text: code, then address and length or value.
QString describe(const sim::Command& c)
{
    // Codes other than 0x04 and 0x05 show only their two bytes. A read of 0x800 bytes at 0xC000
    // shows as "0E 04 C000 0800".
    QString text = QString::asprintf("%02X %02X", c.command_class, c.code);
    if (c.code == 0x04)
        text += QString::asprintf(" %04X %04X", c.address, c.length);
    if (c.code == 0x05)
        text += QString::asprintf(" %04X %04X %02X", c.address, c.length, c.value);
    return text;
}

QStringList received(const sim::ReaderSimulator& reader)
{
    QStringList commands;
    for (const sim::Command& c : reader.received())
        commands << describe(c);
    return commands;
}

// The commands of a dump that reads the switched banks in the order given.
QStringList dump_commands(bool from_rom_file, const std::vector<int>& bank_reads)
{
    // Without the ROM file, a 16 KiB bank comes through eight window reads of 0x800 bytes at
    // address, address+0x800, up to address+0x3800. With the ROM file, no read command is sent at
    // all.
    auto bank_read = [&](std::uint32_t address) {
        QStringList reads;
        if (!from_rom_file)
            for (std::uint32_t chunk = 0; chunk < 8; ++chunk)
                reads << QString::asprintf("0E 04 %04X 0800", address + chunk * 0x800);
        return reads;
    };
    // "0E 01" is the firmware query that opens every dump.
    QStringList commands{"0E 01"};
    // The fixed bank at 0xC000 is read once, before any bank is selected.
    commands << bank_read(0xC000);
    for (int bank : bank_reads) {
        // Selecting bank b writes one byte at 0xFFF0+b with the value 0xF0+b. Bank 3 gives "0E 05
        // FFF3 0001 F3", and its data is then read at 0x8000.
        commands << QString::asprintf("0E 05 %04X 0001 %02X", 0xFFF0 + bank, 0xF0 + bank);
        commands << bank_read(0x8000);
    }
    // "0E 12" asks for the board status and is only sent after all banks have matched.
    commands << "0E 12";
    return commands;
}

const std::vector<int> each_bank_once = {0, 1, 2, 3, 4, 5, 6};

// Passed through the test data as an int, because the column is declared as int.
enum SaveFault { no_fault, file_refused, write_short };

QStringList files_in(const TempDir& folder)
{
    // Hidden files are listed too, so a leftover temporary file beside the image would make the
    // comparison fail.
    return QDir(QString::fromStdString(folder.root())).entryList(QDir::Files | QDir::Hidden);
}

// Makes `codec` the locale's 8-bit encoding while it lives.
class LocaleCodec {
public:
    // The codec in force is kept so the destructor can put it back after the test.
    explicit LocaleCodec(const char* codec) : previous_(QTextCodec::codecForLocale())
    {
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
    }
    ~LocaleCodec() { QTextCodec::setCodecForLocale(previous_); }
    // Not copyable, so the previous codec is restored exactly once.
    LocaleCodec(const LocaleCodec&) = delete;
    LocaleCodec& operator=(const LocaleCodec&) = delete;

private:
    QTextCodec* previous_;
};

// A reader plugged in, the worker, and a folder for the images.
struct DumpRig : PluggedReader {
    explicit DumpRig(sim::Cartridge cartridge, const QString& firmware = below_403)
        : PluggedReader(std::move(cartridge), reader_info(firmware))
    {
    }

    // Runs job 2 into `file`; what it reported is in `log`.
    void dump(const QString& file)
    {
        // Cleared first, so a second dump on the same rig is checked against its own lines only.
        log.lines.clear();
        worker.job = 2;
        worker.file_name = file;
        worker.start();
        // The job runs on the worker's thread. Waiting for it also makes the log, written from
        // that thread, safe to read here.
        QVERIFY(worker.wait(60000));
    }

    QString image_path(const QString& name) const
    {
        // The full path handed to the worker as its file name. saved() reads the same file back by
        // its bare name.
        return QString::fromStdString(images.root()) + name;
    }

    Bytes saved(const QString& name) const { return read_whole(images.path(name.toStdString())); }

    TempDir images;
    DumpThread worker;
    // Declared after worker, so the worker is already constructed when SignalLog connects to its
    // signals in its constructor.
    SignalLog log{worker};
};

} // namespace

class NesDumpTest : public QObject {
    Q_OBJECT

private slots:
    void every_known_cartridge_is_dumped_byte_exact_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("firmware");
        for (int entry = 0; entry < static_cast<int>(known_cart_count); ++entry)
            for (const QString& firmware : {below_403, from_403})
                QTest::addRow("entry %d, %s", entry, qPrintable(firmware)) << entry << firmware;
    }
    void every_known_cartridge_is_dumped_byte_exact()
    {
        QFETCH(int, entry);
        QFETCH(QString, firmware);
        DumpRig rig(known_cartridge(entry), firmware);
        const QString file = rig.image_path("cart.nes");

        rig.dump(file);

        const Bytes image = image_of(rig.reader.cartridge());
        QCOMPARE(rig.saved("cart.nes"), image);
        QCOMPARE(rig.log.lines, reports(entry, file, image));
        QCOMPARE(received(rig.reader), dump_commands(firmware == from_403, each_bank_once));
        // 8 is the fixed bank plus the seven switched banks, each read from the ROM file once. The
        // older firmware never reads that file.
        QCOMPARE(rig.fake.reads[rig.reader.rom_path()], firmware == from_403 ? 8 : 0);
        // Only the image itself is left: no temporary file and nothing else.
        QCOMPARE(files_in(rig.images), QStringList{"cart.nes"});
    }

    void mirroring_bit_follows_the_board_status_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("flags6");
        // Only a low nibble of 0xA sets bit 0 of header byte 6 (0x21), whatever the high nibble.
        // 0x0B, one bit away, and 0xA0, with the nibbles swapped, leave it at 0x20.
        for (int status : {0x0A, 0x1A, 0xFA})
            QTest::addRow("status %02X", status) << status << 0x21;
        for (int status : {0x00, 0x0B, 0xA0})
            QTest::addRow("status %02X", status) << status << 0x20;
    }
    void mirroring_bit_follows_the_board_status()
    {
        QFETCH(int, status);
        QFETCH(int, flags6);
        DumpRig rig(known_cartridge(2, static_cast<std::uint8_t>(status)), from_403);

        rig.dump(rig.image_path("cart.nes"));

        // "error 1" last means the dump succeeded, so the comparison below is of a saved image.
        QCOMPARE(rig.log.lines.last(), QStringLiteral("error 1"));
        QCOMPARE(rig.saved("cart.nes"), image_of(rig.reader.cartridge(), static_cast<std::uint8_t>(flags6)));
    }

    void a_board_status_that_never_arrived_fails_the_dump_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("command_written");
        for (const QString& firmware : {from_403, below_403}) {
            QTest::addRow("%s, answer not read", qPrintable(firmware)) << firmware << true;
            QTest::addRow("%s, command not written", qPrintable(firmware)) << firmware << false;
        }
    }
    void a_board_status_that_never_arrived_fails_the_dump()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, command_written);
        // A horizontal board (status 0x00): a status that never came would
        // be the sealed command's 0x5A, read as vertical, or an older answer.
        DumpRig rig(known_cartridge(2, 0x00), firmware);
        // Either the status command is written but its answer is lost once, or the command itself
        // is refused.
        if (command_written)
            rig.reader.lose_status_answers(1);
        else
            rig.reader.refuse_status_commands(true);
        // A file already at the target, which the failed dump must leave byte for byte.
        const Bytes earlier = {'o', 'l', 'd'};
        write_whole(rig.images.path("cart.nes"), earlier);
        const QString file = rig.image_path("cart.nes");

        rig.dump(file);

        // The reader's line and the seven banks, as in a dump that succeeds.
        QStringList expected = reports(2, file, image_of(rig.reader.cartridge())).mid(0, 8);
        expected << "err Dump failed. please try again." << "error 0";
        QCOMPARE(rig.log.lines, expected);
        // With the answer lost, every command of a full dump was still received, the status
        // command included.
        QStringList sent = dump_commands(firmware == from_403, each_bank_once);
        if (!command_written)
            sent.removeLast(); // the status command never reached the reader
        QCOMPARE(received(rig.reader), sent);
        QCOMPARE(rig.saved("cart.nes"), earlier);
        QCOMPARE(files_in(rig.images), QStringList{"cart.nes"});
    }

    void a_dump_after_a_mirrored_one_starts_from_0x20()
    {
        // Status 0x0A sets the mirroring bit in the first image; the same rig and worker then dump
        // a cartridge with status 0x00.
        DumpRig rig(known_cartridge(5, 0x0A), from_403);
        rig.dump(rig.image_path("first.nes"));
        rig.reader.set_cartridge(known_cartridge(5, 0x00));
        rig.dump(rig.image_path("second.nes"));

        // Byte 6 of the first image is 0x21. The second image must have 0x20, so the bit set by
        // the earlier dump may not carry over.
        QCOMPARE(rig.saved("first.nes").at(6), std::uint8_t{0x21});
        QCOMPARE(rig.saved("second.nes"), image_of(rig.reader.cartridge(), 0x20));
    }

    void a_bank_that_fails_twice_is_read_again_until_it_matches()
    {
        DumpRig rig(known_cartridge(1));
        // Switched bank 3, the fourth one, gives a wrong CRC twice before it reads right.
        rig.reader.misread_bank(3, 2);
        const QString file = rig.image_path("cart.nes");

        rig.dump(file);

        const Bytes image = image_of(rig.reader.cartridge());
        // Two crc_error lines appear just before the "Dump bank 4" line.
        QCOMPARE(rig.log.lines, reports(1, file, image, {0, 0, 0, 2, 0, 0, 0}));
        // Bank 3 is selected and read three times in all: two misreads and the match.
        QCOMPARE(received(rig.reader), dump_commands(false, {0, 1, 2, 3, 3, 3, 4, 5, 6}));
        QCOMPARE(rig.saved("cart.nes"), image);
    }

    void the_128th_mismatch_of_a_dump_ends_it_data()
    {
        QTest::addColumn<int>("last_bank_misreads");
        QTest::addColumn<bool>("saved");
        // 100 misreads in bank 0 plus 27 in bank 6 make 127 mismatches, and the dump is saved.
        // With 28 the total reaches 128, and the dump fails.
        QTest::newRow("127 in all") << 27 << true;
        QTest::newRow("128 in all") << 28 << false;
    }
    void the_128th_mismatch_of_a_dump_ends_it()
    {
        QFETCH(int, last_bank_misreads);
        QFETCH(bool, saved);
        DumpRig rig(known_cartridge(6), from_403);
        // The count runs over the whole dump: a match does not reset it.
        rig.reader.misread_bank(0, 100);
        rig.reader.misread_bank(6, last_bank_misreads);
        const Bytes earlier = {'o', 'l', 'd'};
        write_whole(rig.images.path("cart.nes"), earlier);
        const QString file = rig.image_path("cart.nes");

        rig.dump(file);

        const Bytes image = image_of(rig.reader.cartridge());
        QStringList expected = reports(6, file, image, {100, 0, 0, 0, 0, 0, last_bank_misreads});
        if (!saved) {
            // The failure log keeps every crc_error line of bank 7, including the 128th, and stops
            // where that bank's line would have been.
            expected = expected.mid(0, expected.indexOf(bank_line(7, known_carts[6][6])));
            expected << "err Dump failed. please try again." << "error 0";
        }
        QCOMPARE(rig.log.lines, expected);
        QCOMPARE(rig.saved("cart.nes"), saved ? image : earlier);
        // The status command is sent only when every bank has matched, so a failed dump never
        // sends it.
        QCOMPARE(rig.reader.count(0x0E, 0x12), saved ? 1 : 0);
        QCOMPARE(files_in(rig.images), QStringList{"cart.nes"});
    }

    void a_fixed_bank_not_in_the_table_ends_the_dump_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("unknown cartridge") << false;
        QTest::newRow("misread fixed bank") << true;
    }
    void a_fixed_bank_not_in_the_table_ends_the_dump()
    {
        QFETCH(bool, known);
        // Two ways to a fixed bank missing from the table: an unknown random cartridge, or a known
        // one whose index-7 bank, the fixed bank as the row names it, is misread once.
        DumpRig rig(known ? known_cartridge(0) : sim::random_cartridge(9));
        if (known)
            rig.reader.misread_bank(7, 1);

        rig.dump(rig.image_path("cart.nes"));

        // Only the "not supported" line follows the reader line. In the commands,
        // dump_commands(false, {}) is the query, eight window reads at 0xC000 and "0E 12", ten in
        // all; keeping the first nine drops only the status command.
        QCOMPARE(rig.log.lines,
                 (QStringList{reader_line, "err Not support this cartridge.", "error 0"}));
        // The firmware query and one read of the fixed bank; no bank select.
        QCOMPARE(received(rig.reader), dump_commands(false, {}).mid(0, 9));
        QVERIFY(files_in(rig.images).isEmpty());
    }

    void without_a_reader_nothing_is_sent_data()
    {
        QTest::addColumn<bool>("fixed_disk");
        QTest::newRow("no drive") << false;
        QTest::newRow("reader files on a fixed disk") << true;
    }
    void without_a_reader_nothing_is_sent()
    {
        QFETCH(bool, fixed_disk);
        DumpRig rig(known_cartridge(0));
        // With no drives, the reader folder cannot be found. The second row lists the reader's
        // folder only on a drive flagged false, which the row name calls a fixed disk.
        rig.fake.drives.clear();
        if (fixed_disk)
            rig.fake.drives = {{rig.drive.root(), false}};

        rig.dump(rig.image_path("cart.nes"));

        // In this failure, a progress signal of 1 of 1 comes between the error text and "error 0".
        QCOMPARE(rig.log.lines,
                 (QStringList{"err Open device error.", "set_progress 1 1", "error 0"}));
        // Neither a command file write nor a command reached the reader.
        QVERIFY(rig.fake.writes.empty());
        QVERIFY(rig.reader.received().empty());
        QVERIFY(files_in(rig.images).isEmpty());
    }

    void a_failed_save_leaves_the_target_as_it_was_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("fault");
        QTest::newRow("file cannot be created") << "cart.nes" << int(file_refused);
        QTest::newRow("write stops short") << "cart.nes" << int(write_short);
        QTest::newRow("folder missing") << "missing/cart.nes" << int(no_fault);
        // Cut at the NUL, the name would be the existing file's.
        QTest::newRow("name holding a NUL") << QString("cart.nes") + QChar(0) + "x" << int(no_fault);
        // 0xD800 is a lone high surrogate, so the name has no valid encoding.
        QTest::newRow("name not encodable") << QString("cart.nes") + QChar(0xD800) << int(no_fault);
    }
    void a_failed_save_leaves_the_target_as_it_was()
    {
        QFETCH(QString, name);
        QFETCH(int, fault);
        DumpRig rig(known_cartridge(4), from_403);
        const std::string images = rig.images.root();
        if (fault == file_refused)
            rig.fake.refuse_create = [images](const std::string& path) {
                return path.compare(0, images.size(), images) == 0;
            };
        if (fault == write_short)
            rig.reader.stop_saves_short(100000);
        const Bytes earlier = {'o', 'l', 'd'};
        write_whole(rig.images.path("cart.nes"), earlier);

        rig.dump(rig.image_path(name));

        QCOMPARE(rig.log.lines.mid(rig.log.lines.size() - 2),
                 (QStringList{"err Save file error.", "error 0"}));
        // Reader line, seven bank lines and the two failure lines: 10 in all. Nothing was logged
        // for the save before it failed.
        QCOMPARE(rig.log.lines.size(), 10);
        // Every row leaves the existing "old" file as it was, even when the name points elsewhere.
        QCOMPARE(rig.saved("cart.nes"), earlier);
        QCOMPARE(files_in(rig.images), QStringList{"cart.nes"});
    }

    void a_name_is_saved_where_qt_finds_it_under_the_locale_encoding()
    {
        // File names are the locale's bytes: the image must land under the
        // name that the file dialog and QFile see, not under its UTF-8 form.
        LocaleCodec latin1("ISO-8859-1");
        // The Latin-1 locale set by latin1 on the line above stays in force for the whole dump.
        DumpRig rig(known_cartridge(3), from_403);
        // Under Latin-1, 'é' is the single byte 0xE9 on disk, where UTF-8 would use two bytes.
        const QString file = rig.image_path(QStringLiteral("Caf\u00e9.nes"));

        rig.dump(file);

        const Bytes image = image_of(rig.reader.cartridge());
        QCOMPARE(rig.log.lines, reports(3, file, image));
        // QFile encodes the name with the locale codec. Opening it proves the image was written
        // under the Latin-1 bytes.
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QCOMPARE(Bytes(bytes.begin(), bytes.end()), image);
    }

    void a_name_the_locale_cannot_carry_is_a_save_error()
    {
        LocaleCodec latin1("ISO-8859-1");
        DumpRig rig(known_cartridge(3), from_403);
        // Katakana has no Latin-1 form, so the name cannot be turned into locale bytes.
        const QString file = rig.image_path(QStringLiteral("\u30ed\u30c3\u30af.nes"));

        rig.dump(file);

        QCOMPARE(rig.log.lines.last(), QStringLiteral("error 0"));
        QVERIFY(rig.log.lines.contains(QStringLiteral("err Save file error.")));
        // No image is created under any name, for example a UTF-8 or lossy form of the requested
        // one.
        QVERIFY(QDir(QString::fromStdString(rig.images.root())).entryList(QDir::Files).isEmpty());
    }

    void a_long_name_is_saved_under_exactly_that_name()
    {
        DumpRig rig(known_cartridge(7), from_403);
        // Two nested 120-character folders. With a 120-character file name and ".nes", the
        // relative name alone is 366 characters.
        const QString folder = QString(120, 'f') + "/" + QString(120, 'g');
        QVERIFY(QDir().mkpath(rig.image_path(folder)));
        const QString name = folder + "/" + QString(120, 'n') + ".nes";
        const QString file = rig.image_path(name);
        // Makes sure the encoded path really is past 260 bytes, so the test covers paths longer
        // than that.
        QVERIFY(QFile::encodeName(file).size() > 260);

        rig.dump(file);

        const Bytes image = image_of(rig.reader.cartridge());
        QCOMPARE(rig.log.lines, reports(7, file, image));
        // The image must be found under the full long name and not under a shortened one.
        QCOMPARE(rig.saved(name), image);
    }
};

// A QCoreApplication main with no GUI, which runs every private slot and its _data table.
QTEST_GUILESS_MAIN(NesDumpTest)
#include "nes_dump_test.moc"
