/*
 * run() clears the cancel flag and picks a job by its code; the title listing sends each line as a
 * white msg.
 */
#include "dump/dump_thread.h"

DumpThread::DumpThread() : QThread(nullptr) {}

void DumpThread::canceled()
{
    cancel = 1;
}

void DumpThread::run()
{
    cancel = 0;
    switch (job) {
    case 1:
        list_titles();
        break;
    default:
        // A code with no job behind it runs nothing and reports nothing.
        break;
    }
}

void DumpThread::list_titles()
{
    emit msg(tr("Only for test:"));
    static const char* const titles[] = {
        "Terra Cresta",
        "Athena",
        "Argos no Senshi",
        "Higemaru Makaijima",
        "Rockman",
        "Akumajou Dracula",
        "Nekketsu Kouha Kunio-kun",
    };
    for (const char* title : titles)
        emit msg(QString::fromLatin1(title));
    // This end report makes the window log success, reset the bar and enable the buttons again.
    emit error(1);
}
