// Texts that come from the reader or the file system, as a user meets them in
// the log after "Dump": character for character, never taken as markup.

#include "app/console.h"
#include "app/gui.h"
#include "tests/app/gui_test_support.h"
#include "tests/support/file_opens.h"
#include "tests/support/known_cartridge.h"
#include "tests/support/plugged_reader.h"
#include "tests/support/temp_dir.h"

#include <QPushButton>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// A readable file at a short path that a reader's name can point at: the
// name holds at most 61 characters, whatever the temporary folder is.
class Probe {
public:
    Probe()
    {
        char folder[] = "/tmp/probe-XXXXXX";
        folder_ = mkdtemp(folder) ? folder : "";
        path_ = folder_ + "/probe";
        write_whole(path_, {'p', 'r', 'o', 'b', 'e'});
    }
    ~Probe()
    {
        std::remove(path_.c_str());
        rmdir(folder_.c_str());
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

} // namespace

class DeviceTextsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void names_from_outside_show_as_plain_text_data()
    {
        // PROBE stands for the probe file's path.
        QTest::addColumn<QString>("reader_name");
        QTest::addColumn<QString>("file_name");
        QTest::newRow("image tag") << "RD<img src=PROBE>" << "a<b&c>d.nes";
        QTest::newRow("entity and tags") << "R&amp;D <b>x</b> & y" << "x&lt;y&gt; &z.nes";
        QTest::newRow("runs of spaces, a tab") << "ZK350   Reader\tv2  " << "my  game   (v1.1).nes";
        QTest::newRow("line break") << "ZK350\nReader" << "cart.nes";
    }
    void names_from_outside_show_as_plain_text()
    {
        QFETCH(QString, reader_name);
        QFETCH(QString, file_name);
        Probe probe;
        reader_name.replace("PROBE", QString::fromStdString(probe.path()));
        CurrentFolder folder;
        sim::InfoBlock info;
        info.name = reader_name.toStdString();
        PluggedReader plugged(known_cartridge(0), info);
        Gui gui;
        gui.show();
        FileOpens opens(probe.path());

        QVERIFY(dump_as_user(gui, file_name));

        QCOMPARE(opens.count(), 0);
        const QStringList log = gui.console->toPlainText().split('\n');
        // A line break in the name breaks its log line there too.
        const int breaks = reader_name.count('\n');
        QCOMPARE(log.mid(3, breaks + 1).join('\n'), "Open device :" + reader_name);
        QCOMPARE(log.at(11 + breaks), "Save file success." + folder.path(file_name));
    }
};

QTEST_MAIN(DeviceTextsWindowTest)
#include "device_texts_window_test.moc"
