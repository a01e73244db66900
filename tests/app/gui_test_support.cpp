/*
 * Helpers that let a GUI test act as a user. CurrentFolder moves the process into folder_'s root
 * for its lifetime. FileDialogUser looks for a modal file dialog every 10 ms, records it and
 * answers it. dump_as_user clicks Dump with one answer queued, then waits for the log's success
 * line and for the worker to end. expected_log renders given lines as the console would, after its
 * three greeting lines.
 */
#include "tests/app/gui_test_support.h"

#include "app/console.h"
#include "app/gui.h"
#include "dump/dump_thread.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

// The old folder is read in the initializer, before the body changes it, so the destructor can
// return to it.
CurrentFolder::CurrentFolder() : previous_(QDir::currentPath())
{
    QDir::setCurrent(QString::fromStdString(folder_.root()));
}

CurrentFolder::~CurrentFolder()
{
    QDir::setCurrent(previous_);
}

QString CurrentFolder::path(const QString& name) const
{
    return QDir(QString::fromStdString(folder_.root())).absoluteFilePath(name);
}

FileDialogUser::FileDialogUser(QStringList answers) : answers_(std::move(answers))
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { look_for_dialog(); });
    // A modal dialog runs its own event loop inside the click, so a timer is what reaches it while
    // the click waits.
    timer_.start(10);
}

void FileDialogUser::look_for_dialog()
{
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible())
        return;

    auto* name_field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const bool widget = name_field && name_field->isVisible()
        && !dialog->testAttribute(Qt::WA_DontShowOnScreen);
    seen << Dialog{dialog->windowTitle(), dialog->nameFilters(),
                   dialog->directory().absolutePath(), dialog->acceptMode(), widget};

    const QString answer = answers_.isEmpty() ? QString() : answers_.takeFirst();
    // When the answers are used up, or the dialog has no visible name field or is not on screen,
    // it is rejected rather than left open.
    if (answer.isEmpty() || !widget) {
        dialog->reject();
        return;
    }
    name_field->setText(answer);
    QTest::keyClick(name_field, Qt::Key_Return);
}

QString white(const QString& text)
{
    return "<span style=\"color:#ffffff;\">" + text + "</span></p>";
}

QString green(const QString& text)
{
    return "<span style=\"color:#00ff00;\">" + text + "</span></p>";
}

QString red(const QString& text)
{
    return "<span style=\"color:#ff0000;\">" + text + "</span></p>";
}

const QString rule = QStringLiteral("<hr><br>");

QString expected_log(const QStringList& lines)
{
    Console log(nullptr);
    for (const QString& line : QStringList{green("For Test dump part of nes cartridge"),
                                           green("Only for test now."), green("")} + lines) {
        log.append(line);
        // Where the cursor stands decides the format of an empty line.
        QTextCursor cursor = log.textCursor();
        cursor.movePosition(QTextCursor::End);
        log.setTextCursor(cursor);
    }
    return log.toHtml();
}

bool finish_job(DumpThread* worker)
{
    const bool ended = worker->wait(10000);
    // Delivers the events the worker queued before it ended, so the window shows the finished job.
    QCoreApplication::processEvents();
    return ended;
}

bool dump_as_user(Gui& gui, const QString& file_name)
{
    FileDialogUser user({file_name});
    QTest::mouseClick(gui.dump_button, Qt::LeftButton);
    const bool succeeded = QTest::qWaitFor(
        [&gui] { return gui.console->toPlainText().contains(">Success!"); }, 30000);
    return succeeded && finish_job(gui.worker);
}
