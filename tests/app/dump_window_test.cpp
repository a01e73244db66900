// "Dump" as a user meets it: click the button, name the image in the file
// dialog, watch the log, find the image on disk.

#include "app/console.h"
#include "app/gui.h"
#include "tests/app/gui_test_support.h"
#include "tests/support/bytes.h"
#include "tests/support/known_cartridge.h"
#include "tests/support/plugged_reader.h"

#include <QPushButton>
#include <QtTest>

#include <zlib.h>

// Runs Dump against a plugged, simulated reader the way a user would, then checks the whole
// outcome: both buttons are enabled again, the saved file equals the cartridge's expected image,
// and the log shows the device name, one line per bank, the saved path, the file's CRC-32 and the
// success line.
class DumpWindowTest : public QObject {
    Q_OBJECT

private slots:
    void dump_saves_the_cartridge_under_the_name_given()
    {
        CurrentFolder folder;
        PluggedReader plugged(known_cartridge(3, 0x1A));
        Gui gui;
        gui.show();

        QVERIFY(dump_as_user(gui, "rockman.nes"));

        QVERIFY(gui.dump_button->isEnabled());
        QVERIFY(gui.info_button->isEnabled());
        const Bytes image = image_of(plugged.reader.cartridge(), 0x21);
        QCOMPARE(read_whole(folder.path("rockman.nes").toStdString()), image);

        const QStringList log = gui.console->toPlainText().split('\n');
        QCOMPARE(log.mid(3, 8), (QStringList{"Open device :ZK350 Reader",
                                             "Dump bank 1 AB56D0BB.", "Dump bank 2 E6CEFA8D.",
                                             "Dump bank 3 E936AB45.", "Dump bank 4 4B56C5FC.",
                                             "Dump bank 5 2F31CF9C.", "Dump bank 6 726DF81A.",
                                             "Dump bank 7 98459F61."}));
        QCOMPARE(log.at(11), "Save file success." + folder.path("rockman.nes"));
        // QString::number in base 16 writes lowercase with no leading zeros, which is the form the
        // log line must have.
        const uLong crc = crc32(0L, image.data(), static_cast<uInt>(image.size()));
        QCOMPARE(log.at(12), "File CRC: 0x" + QString::number(crc, 16));
        QCOMPARE(log.at(13), QStringLiteral(">Success!"));
    }
};

QTEST_MAIN(DumpWindowTest)
#include "dump_window_test.moc"
