// The window as a user meets it: title, widgets, start lines, the worker's
// reports, and the "Info" and "Dump" buttons.

#include "app/console.h"
#include "app/gui.h"
#include "dump/dump_thread.h"
#include "tests/app/gui_test_support.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// The same seven titles, in the same order, that job 1 lists on the worker.
const QStringList titles = {
    "Terra Cresta", "Athena", "Argos no Senshi", "Higemaru Makaijima",
    "Rockman", "Akumajou Dracula", "Nekketsu Kouha Kunio-kun",
};

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void title_names_the_build_date()
    {
        Gui gui;
        // The day may be space-padded, so a day below 10 leaves two spaces after the month. Those
        // are folded to one before the C locale parses the date with English month names.
        const QRegularExpression form(
            "^Vorlick build - ((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\\d \\d{4})$");
        const QRegularExpressionMatch match = form.match(gui.windowTitle());
        QVERIFY2(match.hasMatch(), qPrintable(gui.windowTitle()));
        const QString date = match.captured(1).replace("  ", " ");
        QVERIFY(QLocale::c().toDate(date, "MMM d yyyy").isValid());
    }

    void log_starts_with_two_green_lines_and_an_empty_one()
    {
        Gui gui;
        QCOMPARE(gui.console->toHtml(), expected_log({}));
        QCOMPARE(gui.console->toPlainText(),
                 QStringLiteral("For Test dump part of nes cartridge\nOnly for test now.\n"));
    }

    void widgets_stand_where_the_user_expects_them()
    {
        Gui gui;
        gui.show();
        // Waits until the window is on screen so that the positions compared below are real
        // geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&gui));

        QCOMPARE(gui.layout(), gui.main_layout);
        QCOMPARE(gui.main_layout->itemAt(0)->layout(), gui.log_column);
        QCOMPARE(gui.main_layout->itemAt(1)->layout(), gui.group_layout);
        QCOMPARE(gui.log_column->itemAt(0)->layout(), gui.console_layout);
        QCOMPARE(gui.log_column->itemAt(1)->layout(), gui.progress_layout);
        QCOMPARE(gui.console_layout->itemAt(0)->widget(), gui.console);
        QCOMPARE(gui.progress_layout->itemAt(0)->widget(), gui.progress);
        QCOMPARE(gui.group_layout->itemAt(0)->widget(), gui.group);

        QCOMPARE(gui.group->title(), QStringLiteral("group"));
        QCOMPARE(gui.group->layout(), gui.button_layout);
        QCOMPARE(gui.button_layout->itemAt(0)->widget(), gui.info_button);
        QCOMPARE(gui.button_layout->itemAt(1)->widget(), gui.dump_button);
        for (QPushButton* button : {gui.info_button, gui.dump_button}) {
            QCOMPARE(button->parentWidget(), gui.group);
            QCOMPARE(button->height(), 80);
            QCOMPARE(gui.button_layout->itemAt(gui.button_layout->indexOf(button))->alignment(),
                     Qt::AlignLeft | Qt::AlignTop);
            QVERIFY(button->isEnabled());
        }
        QCOMPARE(gui.info_button->text(), QStringLiteral("Info"));
        QCOMPARE(gui.dump_button->text(), QStringLiteral("Dump"));
        QVERIFY(gui.info_button->y() < gui.dump_button->y());
        QVERIFY(gui.console->x() < gui.group->x());
        QVERIFY(gui.console->y() < gui.progress->y());

        QCOMPARE(gui.console->parentWidget(), &gui);
        // The exact class name, so the log is a plain QTextEdit and not a subclass.
        QCOMPARE(gui.console->metaObject()->className(), "QTextEdit");
        QVERIFY(gui.console->isReadOnly());
        QCOMPARE(gui.console->minimumWidth(), 400);
        QCOMPARE(gui.console->palette().color(QPalette::Base), QColor(Qt::black));
        QCOMPARE(gui.console->font().family(), QStringLiteral("Courier"));
        QCOMPARE(gui.console->font().pointSize(), 9);

        QCOMPARE(gui.progress->styleSheet(),
                 QStringLiteral("color: blue;selection-background-color: green;"));
        QCOMPARE(gui.progress->minimum(), 0);
        QCOMPARE(gui.progress->maximum(), 1);
        QCOMPARE(gui.progress->value(), 0);

        // The worker has no parent object and starts with no job code.
        QCOMPARE(gui.worker->parent(), nullptr);
        QCOMPARE(gui.worker->job, 0);
    }

    void slots_keep_their_order()
    {
        const QMetaObject& meta = Gui::staticMetaObject;
        QCOMPARE(meta.className(), "Gui");
        QCOMPARE(meta.superClass(), &QWidget::staticMetaObject);
        const QList<QByteArray> expected = {
            "print_error(int)", "setProgress(int,int)", "setEnabledButtons(bool)",
            "gui_log_msg(QString)", "gui_log_ok(QString)", "gui_log_err(QString)",
            "info()", "update()", "dumpall()", "dump4mb()", "dumpmap()",
            "flash()", "rsram()", "wsram()", "call()",
        };
        // Fifteen own methods, every one a public slot, so the window declares no signals of its
        // own. The job tests call "update" by index 7, which depends on this order.
        QCOMPARE(meta.methodCount() - meta.methodOffset(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QMetaMethod method = meta.method(meta.methodOffset() + i);
            QCOMPARE(method.methodSignature(), expected[i]);
            QCOMPARE(method.methodType(), QMetaMethod::Slot);
            QCOMPARE(method.access(), QMetaMethod::Public);
        }
        // The window adds no properties of its own.
        QCOMPARE(meta.propertyCount(), meta.propertyOffset());
        QCOMPARE(meta.indexOfSlot("update()"), meta.methodOffset() + 7);
    }

    // Emitted on the GUI thread, the worker's signals reach the window at once.
    void worker_reports_reach_the_window()
    {
        Gui gui;
        emit gui.worker->msg("white");
        emit gui.worker->ok("green");
        emit gui.worker->err("red");
        emit gui.worker->set_progress(1, 1);
        QCOMPARE(gui.progress->maximum(), 1);
        QCOMPARE(gui.progress->value(), 1);
        // The buttons are turned off before the failure code arrives, so its re-enabling is
        // visible.
        gui.setEnabledButtons(false);
        emit gui.worker->error(0);
        QCOMPARE(gui.console->toHtml(),
                 expected_log({white("white"), green("green"), red("red"), red(">Failure!"), rule}));
        QCOMPARE(gui.progress->value(), 0);
        QVERIFY(gui.info_button->isEnabled());
    }

    void info_lists_the_titles_on_the_worker()
    {
        Gui gui;
        gui.show();
        QSignalSpy started(gui.worker, &QThread::started);

        // The click disables both buttons and stores code 1 before the worker reports anything.
        QTest::mouseClick(gui.info_button, Qt::LeftButton);
        QVERIFY(!gui.dump_button->isEnabled());
        QVERIFY(!gui.info_button->isEnabled());
        QCOMPARE(gui.worker->job, 1);

        // Waits until the queued success report turns the buttons back on.
        QTRY_VERIFY(gui.info_button->isEnabled());
        QVERIFY(gui.dump_button->isEnabled());
        QCOMPARE(started.count(), 1);

        QStringList lines = {white("Only for test:")};
        for (const QString& title : titles)
            lines << white(title);
        lines << green(">Success!") << rule;
        QCOMPARE(gui.console->toHtml(), expected_log(lines));
        QVERIFY(gui.console->toPlainText().endsWith(
            "\nOnly for test:\n" + titles.join('\n') + "\n>Success!\n\n\n\n"));
    }

    void dump_asks_for_the_image_name_then_starts_job_2()
    {
        CurrentFolder folder;
        Gui gui;
        gui.show();
        QSignalSpy started(gui.worker, &QThread::started);
        // Made before the click: the dialog opens inside the click, and only an answering user
        // already in place lets the click return.
        FileDialogUser user({"cart.nes"});

        QTest::mouseClick(gui.dump_button, Qt::LeftButton);

        QCOMPARE(user.seen.size(), 1);
        const FileDialogUser::Dialog& dialog = user.seen[0];
        QVERIFY(dialog.widget);
        QCOMPARE(dialog.caption, QStringLiteral("NES File"));
        QCOMPARE(dialog.filters, (QStringList{"NES ROM File(*.nes)", "All files (*.*)"}));
        QCOMPARE(dialog.folder, QDir::currentPath());
        QCOMPARE(dialog.mode, QFileDialog::AcceptSave);

        QCOMPARE(gui.worker->job, 2);
        QCOMPARE(gui.worker->file_name, folder.path("cart.nes"));
        QVERIFY(!gui.dump_button->isEnabled());
        QVERIFY(!gui.info_button->isEnabled());
        // finish_job also delivers the worker's queued reports. Job 2 sends none, so the Info
        // button is still off.
        QVERIFY(finish_job(gui.worker));
        QCOMPARE(started.count(), 1);
        // Until the dump is dispatched, job 2 ends without a report.
        QCOMPARE(gui.console->toHtml(), expected_log({}));
        QVERIFY(!gui.info_button->isEnabled());
    }

    void cancelling_the_dump_dialog_starts_nothing()
    {
        CurrentFolder folder;
        Gui gui;
        gui.show();
        QSignalSpy started(gui.worker, &QThread::started);
        FileDialogUser user({""});

        QTest::mouseClick(gui.dump_button, Qt::LeftButton);

        QCOMPARE(user.seen.size(), 1);
        // The code is stored even though the dialog was cancelled, while file_name keeps the null
        // value of a fresh worker.
        QCOMPARE(gui.worker->job, 2);
        QVERIFY(gui.worker->file_name.isNull());
        QVERIFY(gui.dump_button->isEnabled());
        QVERIFY(gui.info_button->isEnabled());
        QCoreApplication::processEvents();
        QCOMPARE(started.count(), 0);
        QCOMPARE(gui.console->toHtml(), expected_log({}));
    }

    void closing_during_a_job_waits_for_it()
    {
        auto gui = std::make_unique<Gui>();
        gui->show();
        std::atomic<bool> job_ended{false};
        // A direct connection, so the flag is set on the worker thread at the moment its job
        // reports; it is atomic for that reason.
        QObject::connect(gui->worker, &DumpThread::error, gui->worker,
                         [&] { job_ended = true; }, Qt::DirectConnection);
        // Starts the job directly and then destroys the window at once. The flag being set
        // afterwards shows that destruction waited for the job to report.
        gui->info();
        gui.reset();
        QVERIFY(job_ended);
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
