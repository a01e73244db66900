#pragma once
// Records every signal of a worker as one text, in the order emitted. The
// connections are direct, so the record is written on the worker thread; it
// is read only after the thread has been waited for.

#include "dump/dump_thread.h"

#include <QStringList>

class SignalLog {
public:
    explicit SignalLog(DumpThread& worker)
    {
        QObject::connect(&worker, &DumpThread::set_progress, [this](int ile, int max) {
            lines << QStringLiteral("set_progress %1 %2").arg(ile).arg(max);
        });
        QObject::connect(&worker, &DumpThread::error,
                         [this](int err) { lines << QStringLiteral("error %1").arg(err); });
        QObject::connect(&worker, &DumpThread::msg,
                         [this](const QString& text) { lines << "msg " + text; });
        QObject::connect(&worker, &DumpThread::err,
                         [this](const QString& text) { lines << "err " + text; });
        QObject::connect(&worker, &DumpThread::ok,
                         [this](const QString& text) { lines << "ok " + text; });
    }
    QStringList lines;
};
