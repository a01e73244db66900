#pragma once
// The one worker thread: runs one job per start off the GUI thread and
// reports only through its signals.

#include <QString>
#include <QThread>

class DumpThread : public QThread {
    Q_OBJECT

public:
    DumpThread();

    // Job codes: 1 the title listing, 2 the NES dump; any other code runs nothing.
    int job = 0;
    // The file a job saves to (or, for the flash job, reads from).
    QString file_name;
    // The map file of the map and flash jobs, which this build does not run.
    QString map_name;
    // Cleared at every start and set by canceled(); no job looks at it yet.
    int cancel = 0;

signals:
    void set_progress(int ile, int max);
    // A job's end report, always its last: 1 success, 0 failure.
    void error(int err);
    // Log lines, as HTML: a text from the device or the file system in them
    // goes through as_plain_text.
    void msg(QString); // white
    void err(QString); // red
    void ok(QString);  // green; no job of this build sends one

public slots:
    // Asks a running job to stop; nothing in the window offers it yet.
    void canceled();

protected:
    void run() override;

private:
    void list_titles();
    void dump_nes();
};
