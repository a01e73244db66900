// "Dump" as a user meets it: click the button, name the image in the file
// dialog, watch the log, find the image on disk.

#include "app/console.h"
#include "app/gui.h"
#include "dump/dump_thread.h"
#include "dump/ines_image.h"
#include "dump/known_carts.h"
#include "tests/app/gui_test_support.h"
#include "tests/support/cart_forge.h"
#include "tests/support/fake_os.h"
#include "tests/support/link_state.h"
#include "tests/support/reader_simulator.h"

#include <QPushButton>
#include <QtTest>

#include <zlib.h>

class DumpWindowTest : public QObject {
    Q_OBJECT

private slots:
    void dump_saves_the_cartridge_under_the_name_given()
    {
        CurrentFolder folder;
        TempDir drive;
        fake::FakeOs system;
        os::ScopedOs installed(system);
        system.drives = {{drive.root(), true}};
        const sim::Cartridge cartridge{forge::forge_cart(known_carts[3], 3), 0x1A};
        sim::ReaderSimulator reader(system, drive.root(), cartridge);
        reset_reader_link();
        Gui gui;
        gui.show();
        FileDialogUser user({"rockman.nes"});

        QTest::mouseClick(gui.dump_button, Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(gui.console->toPlainText().contains(">Success!"), 30000);
        QVERIFY(finish_job(gui.worker));
        QVERIFY(gui.dump_button->isEnabled());
        QVERIFY(gui.info_button->isEnabled());

        std::vector<std::uint8_t> image(std::begin(ines_header), std::end(ines_header));
        image[6] = 0x21;
        for (const auto& bank : cartridge.banks)
            image.insert(image.end(), bank.begin(), bank.end());
        QCOMPARE(read_whole(folder.path("rockman.nes").toStdString()), image);

        const QStringList log = gui.console->toPlainText().split('\n');
        QCOMPARE(log.mid(3, 8), (QStringList{"Open device :ZK350 Reader",
                                             "Dump bank 1 AB56D0BB.", "Dump bank 2 E6CEFA8D.",
                                             "Dump bank 3 E936AB45.", "Dump bank 4 4B56C5FC.",
                                             "Dump bank 5 2F31CF9C.", "Dump bank 6 726DF81A.",
                                             "Dump bank 7 98459F61."}));
        QCOMPARE(log.at(11), "Save file success." + folder.path("rockman.nes"));
        const uLong crc = crc32(0L, image.data(), static_cast<uInt>(image.size()));
        QCOMPARE(log.at(12), "File CRC: 0x" + QString::number(crc, 16));
        QCOMPARE(log.at(13), QStringLiteral(">Success!"));
    }
};

QTEST_MAIN(DumpWindowTest)
#include "dump_window_test.moc"
