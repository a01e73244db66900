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
    QString file_name;
    QString map_name;
    int cancel = 0;

signals:
    void set_progress(int ile, int max);
    void error(int err);
    // Log lines in white, red and green, as HTML: a text from the device or
    // the file system in them is escaped.
    void msg(QString);
    void err(QString);
    void ok(QString);

public slots:
    void canceled();

protected:
    void run() override;

private:
    void list_titles();
    void dump_nes();
};
