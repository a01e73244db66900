// The worker on its own: what each job code emits, in what order, and the
// cancel flag.

#include "dump/dump_thread.h"

#include <QStringList>
#include <QtTest>

namespace {

// Records every signal of a worker as one text, in the order emitted. The
// connections are direct, so the record is written on the worker thread;
// it is read only after the thread has been waited for.
class SignalLog {
public:
    // The lambdas have no context object, so each runs on the emitting thread. The progress
    // arguments are logged in their order, value then maximum.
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

// Waits up to ten seconds. On a timeout, QVERIFY returns only from this helper, and the caller's
// comparison of the log then fails as well.
void run_job(DumpThread& worker, int job)
{
    worker.job = job;
    worker.start();
    QVERIFY(worker.wait(10000));
}

// Job 1 lists its titles as plain messages and ends with a single success code, with no ok or err
// signals.
const QStringList title_listing = {
    "msg Only for test:",
    "msg Terra Cresta",
    "msg Athena",
    "msg Argos no Senshi",
    "msg Higemaru Makaijima",
    "msg Rockman",
    "msg Akumajou Dracula",
    "msg Nekketsu Kouha Kunio-kun",
    "error 1",
};

} // namespace

class DumpThreadTest : public QObject {
    Q_OBJECT

private slots:
    void a_new_worker_names_no_job()
    {
        DumpThread worker;
        QCOMPARE(worker.parent(), nullptr);
        // A fresh worker has code 0 and null, not merely empty, names.
        QCOMPARE(worker.job, 0);
        QVERIFY(worker.file_name.isNull());
        QVERIFY(worker.map_name.isNull());
    }

    void title_listing_emits_nine_signals_ending_in_success()
    {
        DumpThread worker;
        SignalLog log(worker);
        run_job(worker, 1);
        QCOMPARE(log.lines, title_listing);
    }

    void codes_without_a_job_emit_nothing_data()
    {
        QTest::addColumn<int>("job");
        // The codes 3 to 6 and 255, the initial 0, and the codes -1 and 7 that no job uses. None
        // of them emits anything, yet each run still clears the cancel flag.
        for (int job : {0, 3, 4, 5, 6, 255, -1, 7})
            QTest::addRow("%d", job) << job;
    }
    void codes_without_a_job_emit_nothing()
    {
        QFETCH(int, job);
        DumpThread worker;
        worker.cancel = 1;
        SignalLog log(worker);
        run_job(worker, job);
        QCOMPARE(log.lines, QStringList());
        QCOMPARE(worker.cancel, 0);
    }

    void a_cancel_request_changes_no_job()
    {
        DumpThread worker;
        SignalLog log(worker);
        // A cancel request sets the flag, but job 1 still lists every title. The run clears the
        // flag, and a later request sets it again.
        worker.canceled();
        QCOMPARE(worker.cancel, 1);
        run_job(worker, 1);
        QCOMPARE(log.lines, title_listing);
        QCOMPARE(worker.cancel, 0);

        worker.canceled();
        QCOMPARE(worker.cancel, 1);
    }

    void a_second_start_runs_the_code_stored_last()
    {
        DumpThread worker;
        SignalLog log(worker);
        worker.map_name = QStringLiteral("ignored.map");
        run_job(worker, 1);
        // A second start with nothing changed repeats job 1. The map name set earlier makes no
        // difference to its output.
        worker.start();
        QVERIFY(worker.wait(10000));
        QCOMPARE(log.lines, title_listing + title_listing);

        log.lines.clear();
        run_job(worker, 3);
        QCOMPARE(log.lines, QStringList());
    }

    void meta_object_keeps_its_method_order()
    {
        const QMetaObject& meta = DumpThread::staticMetaObject;
        QCOMPARE(meta.className(), "DumpThread");
        QCOMPARE(meta.superClass(), &QThread::staticMetaObject);
        const QList<QByteArray> expected = {
            "set_progress(int,int)", "error(int)", "msg(QString)",
            "err(QString)", "ok(QString)", "canceled()",
        };
        QCOMPARE(meta.methodCount() - meta.methodOffset(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QMetaMethod method = meta.method(meta.methodOffset() + i);
            QCOMPARE(method.methodSignature(), expected[i]);
            // The first five methods are the signals and the sixth is the cancel slot, all public.
            // The progress signal's parameters are named "ile" and "max".
            QCOMPARE(method.methodType(), i < 5 ? QMetaMethod::Signal : QMetaMethod::Slot);
            QCOMPARE(method.access(), QMetaMethod::Public);
        }
        QCOMPARE(meta.method(meta.indexOfSignal("set_progress(int,int)")).parameterNames(),
                 (QList<QByteArray>{"ile", "max"}));
    }
};

// The worker needs no widgets, so no GUI application object is created.
QTEST_GUILESS_MAIN(DumpThreadTest)
#include "dump_thread_test.moc"
