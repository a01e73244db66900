// The window's report slots: the coloured log lines, the end-of-job report,
// the progress bar and the buttons.

#include "app/console.h"
#include "app/gui.h"
#include "tests/app/gui_test_support.h"

#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QtTest>

class ReportSlotsTest : public QObject {
    Q_OBJECT

private slots:
    // Each text goes to all three log slots. The empty text gives rows named just "white ", "green
    // " and "red ". The others carry markup, an entity and a trailing line feed, all of which must
    // reach the log as they are.
    void log_lines_keep_their_text_as_html_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        const QStringList texts = {"Open device :", "", "<b>bold</b> &amp; <i>x</i>",
                                   "Error crc, try again\n"};
        for (const QString& text : texts) {
            const QByteArray name = text.toUtf8();
            QTest::addRow("white %s", name.data()) << QByteArray("gui_log_msg") << text << white(text);
            QTest::addRow("green %s", name.data()) << QByteArray("gui_log_ok") << text << green(text);
            QTest::addRow("red %s", name.data()) << QByteArray("gui_log_err") << text << red(text);
        }
    }
    void log_lines_keep_their_text_as_html()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QString, text);
        QFETCH(QString, line);
        Gui gui;
        // Called through the meta-object with a QString argument. The log must then equal the
        // start lines plus exactly the one line built by the matching helper.
        QVERIFY(QMetaObject::invokeMethod(&gui, slot.data(), Q_ARG(QString, text)));
        QCOMPARE(gui.console->toHtml(), expected_log({line}));
    }

    void tags_take_effect_and_line_feeds_break_no_line()
    {
        Gui gui;
        // The markup is rendered, so the plain text reads "bold & next". Three parts come from the
        // start text, which ends in a line feed, and the new line adds only one more. The embedded
        // line feed therefore starts no line of its own.
        gui.gui_log_msg("<b>bold</b> &amp;\nnext");
        const QStringList lines = gui.console->toPlainText().split('\n');
        QCOMPARE(lines.last(), QStringLiteral("bold & next"));
        QCOMPARE(lines.size(), 4);
    }

    void every_line_scrolls_to_the_end_and_drops_the_selection()
    {
        Gui gui;
        gui.show();
        // A hundred lines make the log taller than its view, so the scroll bar gets a range to
        // test against.
        for (int i = 0; i < 100; ++i)
            gui.gui_log_msg(QString::number(i));
        QScrollBar* scroll = gui.console->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);

        const QList<std::function<void()>> additions = {
            [&] { gui.gui_log_msg("white"); }, [&] { gui.gui_log_ok("green"); },
            [&] { gui.gui_log_err("red"); }, [&] { gui.print_error(1); }};
        for (const auto& add : additions) {
            // A full selection and a scroll to the top before each addition. Every kind of line,
            // and the end report, must clear the selection and bring the end back into view.
            gui.console->selectAll();
            scroll->setValue(0);
            add();
            QVERIFY(!gui.console->textCursor().hasSelection());
            // The document's character count includes its final paragraph separator, so count
            // minus one is the last cursor position.
            QCOMPARE(gui.console->textCursor().position(),
                     gui.console->document()->characterCount() - 1);
            QVERIFY(scroll->value() > 0);
            QVERIFY(gui.console->viewport()->rect().contains(gui.console->cursorRect()));
        }
    }

    void end_report_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QStringList>("lines");
        // Only 0 and 1 add a verdict line. Any other code, such as 2 or -1, adds only the rule.
        QTest::newRow("failure") << 0 << QStringList{red(">Failure!"), rule};
        QTest::newRow("success") << 1 << QStringList{green(">Success!"), rule};
        QTest::newRow("2") << 2 << QStringList{rule};
        QTest::newRow("-1") << -1 << QStringList{rule};
    }
    void end_report()
    {
        QFETCH(int, err);
        QFETCH(QStringList, lines);
        Gui gui;
        // Progress and buttons are moved away from their initial state first, so the end report is
        // seen resetting the bar to 0 of 1 and turning both buttons back on.
        gui.setProgress(3, 8);
        gui.setEnabledButtons(false);

        gui.print_error(err);

        QCOMPARE(gui.console->toHtml(), expected_log(lines));
        QCOMPARE(gui.progress->minimum(), 0);
        QCOMPARE(gui.progress->maximum(), 1);
        QCOMPARE(gui.progress->value(), 0);
        QVERIFY(gui.dump_button->isEnabled());
        QVERIFY(gui.info_button->isEnabled());
    }

    void progress_follows_the_worker()
    {
        Gui gui;
        // The arguments are the value and then the maximum: (3, 8) gives value 3 of 8, and the
        // minimum stays 0.
        gui.setProgress(3, 8);
        QCOMPARE(gui.progress->minimum(), 0);
        QCOMPARE(gui.progress->maximum(), 8);
        QCOMPARE(gui.progress->value(), 3);
        gui.setProgress(1, 1);
        QCOMPARE(gui.progress->maximum(), 1);
        QCOMPARE(gui.progress->value(), 1);
        // Progress changes never write to the log.
        QCOMPARE(gui.console->toHtml(), expected_log({}));
    }

    void buttons_are_enabled_and_disabled_together()
    {
        Gui gui;
        gui.setEnabledButtons(false);
        QVERIFY(!gui.dump_button->isEnabled());
        QVERIFY(!gui.info_button->isEnabled());
        gui.setEnabledButtons(true);
        QVERIFY(gui.dump_button->isEnabled());
        QVERIFY(gui.info_button->isEnabled());
    }
};

QTEST_MAIN(ReportSlotsTest)
#include "report_slots_test.moc"
