#pragma once
// What the window's tests share: a throw-away current folder for the file
// dialogs, a stand-in user who answers those dialogs, and the log a window
// should show.

#include "tests/support/temp_dir.h"

#include <QFileDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

class DumpThread;
class Gui;

// Makes a fresh temporary folder the process's current folder for its
// lifetime, so that dialogs opening "./" never see the source tree.
class CurrentFolder {
public:
    CurrentFolder();
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

    // Absolute path of `name` inside the folder.
    QString path(const QString& name) const;

private:
    TempDir folder_;
    QString previous_;
};

// Answers the file dialogs that open while it lives, in turn: types the next
// answer into the dialog's file-name field and accepts, or cancels for an
// empty answer (an empty name cannot be accepted). A dialog beyond the
// answers is cancelled too, and still recorded.
class FileDialogUser {
public:
    struct Dialog {
        QString caption;
        QStringList filters;
        QString folder;
        QFileDialog::AcceptMode mode;
        bool widget; // Qt's own dialog, shown on screen, not a native one
    };

    explicit FileDialogUser(QStringList answers);

    QList<Dialog> seen;

private:
    void look_for_dialog();

    QStringList answers_;
    QTimer timer_;
};

// The HTML that a fresh window's log holds after `lines` (each an HTML text
// as the window appends it) follow its three start lines.
QString expected_log(const QStringList& lines);

// HTML of the log's white, green and red lines, and of the end-of-job rule.
QString white(const QString& text);
QString green(const QString& text);
QString red(const QString& text);
extern const QString rule;

// Waits for a started worker to end and delivers its queued reports.
bool finish_job(DumpThread* worker);

// Clicks "Dump" in a shown window, names the image `file_name` in the file
// dialog and waits for the job to end: whether the log reached ">Success!"
// and the job ended, each in time.
bool dump_as_user(Gui& gui, const QString& file_name);
