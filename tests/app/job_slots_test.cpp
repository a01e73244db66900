// The window's further job slots, reached through its meta-object only: the
// job codes they store, the names they ask for, and what they start.

#include "app/console.h"
#include "app/gui.h"
#include "dump/dump_thread.h"
#include "tests/app/gui_test_support.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Compared entry by entry and in order. The ROM dialog of "flash" and the "dumpall" save dialog
// both show exactly this list.
const QStringList rom_filters = {"SFC ROM(*.sfc *.smc)", "BIN files (*.bin)", "All files (*.*)"};
const QStringList map_filters = {"SFC MAP(*.map)", "All files (*.*)"};

// True only when both buttons are on. A mixed state fails this and buttons_disabled alike, so
// neither helper is the negation of the other.
bool buttons_enabled(const Gui& gui)
{
    return gui.dump_button->isEnabled() && gui.info_button->isEnabled();
}

bool buttons_disabled(const Gui& gui)
{
    return !gui.dump_button->isEnabled() && !gui.info_button->isEnabled();
}

// Looks the slot up by name alone, without its signature, and calls it directly. On a failed
// lookup, QVERIFY returns only from this helper, so the calling test records the failure and goes
// on.
void invoke(Gui& gui, const char* slot)
{
    QVERIFY(QMetaObject::invokeMethod(&gui, slot));
}

} // namespace

class JobSlotsTest : public QObject {
    Q_OBJECT

private:
    // Rebuilt for every test function by init and cleanup, so no dialog answer, stored name or
    // start count leaks from one test into the next.
    std::unique_ptr<CurrentFolder> folder;
    std::unique_ptr<Gui> gui;
    std::unique_ptr<QSignalSpy> started;

private slots:
    // The folder comes first so that the window's dialogs, which open "./", start in it. Both
    // names are preset so a test can tell which of them a slot overwrote. The spy is made last and
    // counts only starts caused by the test itself.
    void init()
    {
        folder = std::make_unique<CurrentFolder>();
        gui = std::make_unique<Gui>();
        gui->show();
        gui->worker->file_name = QStringLiteral("earlier.bin");
        gui->worker->map_name = QStringLiteral("earlier.map");
        started = std::make_unique<QSignalSpy>(gui->worker, &QThread::started);
    }

    // Reverse order of creation. The spy goes before the window whose worker it watches, and the
    // folder goes last, so the window never outlives its current folder.
    void cleanup()
    {
        started.reset();
        gui.reset();
        folder.reset();
    }

    void save_slots_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<int>("job");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<bool>("map");
        // The "map" column says the answer lands in map_name rather than file_name; only "dumpmap"
        // stores into map_name.
        QTest::newRow("dumpall") << QByteArray("dumpall") << 2 << "Save File" << rom_filters << false;
        QTest::newRow("dump4mb")
            << QByteArray("dump4mb") << 3 << "Save File"
            << QStringList{"Ten no Koe Bank SRAM(*.sfc *.smc)", "BIN files (*.bin)", "All files (*.*)"}
            << false;
        QTest::newRow("dumpmap") << QByteArray("dumpmap") << 4 << "Map File" << map_filters << true;
        QTest::newRow("rsram")
            << QByteArray("rsram") << 6 << "Save File"
            << QStringList{"Ten no Koe Bank SRAM(*.srm *.sav)", "BIN files (*.bin)", "All files (*.*)"}
            << false;
    }

    void save_slots()
    {
        QFETCH(QByteArray, slot);
        QFETCH(int, job);
        QFETCH(QString, caption);
        QFETCH(QStringList, filters);
        QFETCH(bool, map);

        // A bare name, which the dialog resolves inside the temporary current folder.
        FileDialogUser user({"picked"});
        invoke(*gui, slot.data());

        QCOMPARE(user.seen.size(), 1);
        QVERIFY(user.seen[0].widget);
        QCOMPARE(user.seen[0].caption, caption);
        QCOMPARE(user.seen[0].filters, filters);
        QCOMPARE(user.seen[0].folder, QDir::currentPath());
        QCOMPARE(user.seen[0].mode, QFileDialog::AcceptSave);

        QCOMPARE(gui->worker->job, job);
        // The chosen field holds the absolute path of the answer, while the other field keeps its
        // preset value untouched.
        QCOMPARE(map ? gui->worker->map_name : gui->worker->file_name, folder->path("picked"));
        QCOMPARE(map ? gui->worker->file_name : gui->worker->map_name,
                 QString(map ? "earlier.bin" : "earlier.map"));
        // The buttons are already off right after the slot returns, before the worker has run.
        QVERIFY(buttons_disabled(*gui));
        // These codes end without reporting a result, so print_error never runs: the log keeps
        // only its start lines and the buttons stay off even after the job ends.
        QVERIFY(finish_job(gui->worker));
        QCOMPARE(started->count(), 1);
        QCOMPARE(gui->console->toHtml(), expected_log({}));
        QVERIFY(buttons_disabled(*gui));
    }

    // Reuses the same four rows, so a cancelled save is checked for every save slot.
    void cancelled_save_slots_keep_their_job_for_call_data() { save_slots_data(); }
    void cancelled_save_slots_keep_their_job_for_call()
    {
        QFETCH(QByteArray, slot);
        QFETCH(int, job);

        // An empty answer cancels the dialog.
        FileDialogUser user({""});
        invoke(*gui, slot.data());

        QCOMPARE(user.seen.size(), 1);
        // The job code is stored before the dialog opens, so it survives the cancel, while both
        // names and the buttons return to their earlier state.
        QCOMPARE(gui->worker->job, job);
        QCOMPARE(gui->worker->file_name, QStringLiteral("earlier.bin"));
        QCOMPARE(gui->worker->map_name, QStringLiteral("earlier.map"));
        QVERIFY(buttons_enabled(*gui));
        // Lets any queued start run before counting, so a count of zero proves that nothing
        // started.
        QCoreApplication::processEvents();
        QCOMPARE(started->count(), 0);

        // "call" starts the code that the cancelled slot left behind, without asking for any name.
        invoke(*gui, "call");
        QVERIFY(buttons_disabled(*gui));
        QVERIFY(finish_job(gui->worker));
        QCOMPARE(started->count(), 1);
        QCOMPARE(gui->worker->job, job);
    }

    void flash_asks_for_two_existing_files()
    {
        // Both files are written first because the open dialogs are answered with names that must
        // exist.
        write_whole(folder->path("game.sfc").toStdString(), {1});
        write_whole(folder->path("game.map").toStdString(), {2});
        FileDialogUser user({"game.sfc", "game.map"});

        invoke(*gui, "flash");

        QCOMPARE(user.seen.size(), 2);
        for (const FileDialogUser::Dialog& dialog : user.seen) {
            QVERIFY(dialog.widget);
            QCOMPARE(dialog.mode, QFileDialog::AcceptOpen);
            QCOMPARE(dialog.folder, QDir::currentPath());
        }
        QCOMPARE(user.seen[0].caption, QStringLiteral("ROM File"));
        QCOMPARE(user.seen[0].filters, rom_filters);
        QCOMPARE(user.seen[1].caption, QStringLiteral("Map File"));
        QCOMPARE(user.seen[1].filters, map_filters);

        // Code 5 is stored, and file_name and map_name take the first and the second answer.
        QCOMPARE(gui->worker->job, 5);
        QCOMPARE(gui->worker->file_name, folder->path("game.sfc"));
        QCOMPARE(gui->worker->map_name, folder->path("game.map"));
        QVERIFY(buttons_disabled(*gui));
        QVERIFY(finish_job(gui->worker));
        QCOMPARE(started->count(), 1);
        QCOMPARE(gui->console->toHtml(), expected_log({}));
    }

    void flash_cancelled_at_the_first_dialog_asks_no_more()
    {
        // Cancelling the ROM dialog ends the slot: there is no second dialog, no name changes, but
        // code 5 is already stored.
        FileDialogUser user({""});
        invoke(*gui, "flash");

        QCOMPARE(user.seen.size(), 1);
        QCOMPARE(gui->worker->job, 5);
        QCOMPARE(gui->worker->file_name, QStringLiteral("earlier.bin"));
        QCOMPARE(gui->worker->map_name, QStringLiteral("earlier.map"));
        QVERIFY(buttons_enabled(*gui));
        QCoreApplication::processEvents();
        QCOMPARE(started->count(), 0);
    }

    // Only the ROM file exists, and the map dialog is cancelled. The first answer is kept,
    // map_name stays at its preset value, and no job starts.
    void flash_cancelled_at_the_second_dialog_keeps_the_first_answer()
    {
        write_whole(folder->path("game.sfc").toStdString(), {1});
        FileDialogUser user({"game.sfc", ""});
        invoke(*gui, "flash");

        QCOMPARE(user.seen.size(), 2);
        QCOMPARE(gui->worker->file_name, folder->path("game.sfc"));
        QCOMPARE(gui->worker->map_name, QStringLiteral("earlier.map"));
        QVERIFY(buttons_enabled(*gui));
        QCoreApplication::processEvents();
        QCOMPARE(started->count(), 0);
    }

    void update_by_name_or_index_starts_job_255()
    {
        const QMetaObject* meta = gui->metaObject();
        // Index 7 among the window's own methods is "update" in the slot order fixed by the window
        // tests, so calling by index reaches the same slot as calling by name.
        const QMetaMethod by_index = meta->method(meta->methodOffset() + 7);
        QCOMPARE(by_index.name(), QByteArray("update"));

        invoke(*gui, "update");
        QCOMPARE(gui->worker->job, 255);
        QVERIFY(buttons_disabled(*gui));
        QVERIFY(finish_job(gui->worker));

        // Cleared so the second call must store 255 again to pass.
        gui->worker->job = 0;
        QVERIFY(by_index.invoke(gui.get()));
        QCOMPARE(gui->worker->job, 255);
        QVERIFY(finish_job(gui->worker));

        // With 255 still stored, "call" runs update's job a third time, which makes three starts
        // in all.
        invoke(*gui, "call");
        QVERIFY(finish_job(gui->worker));
        QCOMPARE(gui->worker->job, 255);
        QCOMPARE(started->count(), 3);
        QCOMPARE(gui->console->toHtml(), expected_log({}));
        QVERIFY(buttons_disabled(*gui));
    }

    // With the initial code 0, "call" still starts the worker, which runs nothing and reports
    // nothing, so the buttons stay off.
    void call_before_any_job_starts_one_that_runs_nothing()
    {
        invoke(*gui, "call");
        QVERIFY(buttons_disabled(*gui));
        QVERIFY(finish_job(gui->worker));
        QCOMPARE(started->count(), 1);
        QCOMPARE(gui->worker->job, 0);
        QCOMPARE(gui->console->toHtml(), expected_log({}));
    }

    void call_repeats_the_last_finished_job()
    {
        invoke(*gui, "info");
        // Job 1 ends with a success report that turns the buttons back on. QTRY_VERIFY keeps the
        // event loop turning until that queued report arrives.
        QTRY_VERIFY(buttons_enabled(*gui));
        const QString after_one = gui->console->toPlainText();

        invoke(*gui, "call");
        QVERIFY(buttons_disabled(*gui));
        QTRY_VERIFY(buttons_enabled(*gui));
        QCOMPARE(started->count(), 2);
        // Searching with the colon skips the start line "Only for test now." and cuts from the
        // first listing onward. The second run must append that same block once more.
        const QString one_listing = after_one.mid(after_one.indexOf("Only for test:"));
        QCOMPARE(gui->console->toPlainText(), after_one + "\n" + one_listing);
    }
};

// A full application object is needed because the tests build widgets and dialogs.
QTEST_MAIN(JobSlotsTest)
#include "job_slots_test.moc"
