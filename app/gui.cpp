/*
 * Builds the window and connects the two buttons to job slots and the worker's five signals to the
 * log and progress slots. A job slot stores a job code and file names in the worker, disables both
 * buttons and starts the thread. The buttons stay off until the worker's end report reaches
 * print_error, which logs the result, resets the bar and enables them again.
 */
#include "app/gui.h"

#include "app/console.h"
#include "dump/dump_thread.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

namespace {

// Every file dialog of the window opens in the process's current folder.
const QString start_folder = QStringLiteral("./");

} // namespace

Gui::Gui(QWidget* parent) : QWidget(parent)
{
    QThread::currentThread()->setPriority(QThread::NormalPriority);
    setWindowTitle(tr("Vorlick build - ") + QStringLiteral(__DATE__));

    console_layout = new QVBoxLayout;
    group_layout = new QVBoxLayout;
    progress_layout = new QHBoxLayout;
    log_column = new QVBoxLayout;
    main_layout = new QHBoxLayout;
    button_layout = new QVBoxLayout;

    console = new Console(this);

    progress = new QProgressBar(this);
    progress->setStyleSheet(QStringLiteral("color: blue;selection-background-color: green;"));

    info_button = new QPushButton(tr("Info"), this);
    dump_button = new QPushButton(tr("Dump"), this);
    info_button->setFixedHeight(80);
    dump_button->setFixedHeight(80);

    // Created without a parent; it gets the window as parent once the layout holding it is set on
    // the window.
    group = new QGroupBox(tr("group"));

    console_layout->addWidget(console);
    progress_layout->addWidget(progress);
    button_layout->addWidget(info_button, 0, Qt::AlignLeft | Qt::AlignTop);
    button_layout->addWidget(dump_button, 0, Qt::AlignLeft | Qt::AlignTop);
    group->setLayout(button_layout);
    group_layout->addWidget(group);
    log_column->addLayout(console_layout);
    log_column->addLayout(progress_layout);
    main_layout->addLayout(log_column);
    main_layout->addLayout(group_layout);
    // Setting the nested layouts on the window reparents every widget placed in them to the
    // window, the group box included.
    setLayout(main_layout);

    // A range of 0 to 1 at value 0 shows an empty bar, whereas a range of 0 to 0 would show
    // QProgressBar's busy indicator.
    progress->setMinimum(0);
    progress->setMaximum(1);
    progress->setValue(0);

    dump_button->setEnabled(true);
    info_button->setEnabled(true);

    connect(info_button, SIGNAL(clicked(bool)), this, SLOT(info()));
    connect(dump_button, SIGNAL(clicked(bool)), this, SLOT(wsram()));

    // No parent, so the destructor deletes it. The QThread object lives in the GUI thread, so
    // signals emitted from run() on the worker thread reach these slots queued, on the GUI thread.
    worker = new DumpThread();

    connect(worker, SIGNAL(set_progress (int, int)), this, SLOT(setProgress (int, int)));
    connect(worker, SIGNAL(error (int)), this, SLOT(print_error (int)));
    connect(worker, SIGNAL(msg (QString)), this, SLOT(gui_log_msg (QString)));
    connect(worker, SIGNAL(ok (QString)), this, SLOT(gui_log_ok (QString)));
    connect(worker, SIGNAL(err (QString)), this, SLOT(gui_log_err (QString)));

    console->append_ok(tr("For Test dump part of nes cartridge"));
    console->append_ok(tr("Only for test now."));
    // An empty text still appends an empty green paragraph, used as a spacer.
    console->append_ok(tr(""));
}

Gui::~Gui()
{
    // Closing the window must not cut a job off: a dump may be writing its
    // image. Once the worker is done, its reports still queued for this
    // window are dropped with the window.
    worker->wait();
    delete worker;
}

void Gui::print_error(int err)
{
    // Any code other than 0 or 1 logs no result line, but still draws the separator, resets the
    // bar and enables the buttons.
    if (err == 0)
        console->append_err(tr(">Failure!"));
    else if (err == 1)
        console->append_ok(tr(">Success!"));

    // Appended directly rather than through Console, so the rule gets no colour span and show_end
    // must be called here.
    console->append(QStringLiteral("<hr><br>"));
    console->show_end();

    progress->setMinimum(0);
    progress->setMaximum(1);
    progress->setValue(0);

    dump_button->setEnabled(true);
    info_button->setEnabled(true);
}

// For example, set_progress(3, 8) fills three eighths of the bar; a max of 0 with ile 0 shows the
// busy indicator.
void Gui::setProgress(int ile, int max)
{
    progress->setMinimum(0);
    progress->setMaximum(max);
    progress->setValue(ile);
}

void Gui::setEnabledButtons(bool state)
{
    dump_button->setEnabled(state);
    info_button->setEnabled(state);
}

void Gui::gui_log_msg(QString text)
{
    console->append(log_line(log_colour::white, text));
    console->show_end();
}

void Gui::gui_log_ok(QString text)
{
    console->append_ok(text);
}

void Gui::gui_log_err(QString text)
{
    console->append_err(text);
}

void Gui::start_worker()
{
    dump_button->setEnabled(false);
    info_button->setEnabled(false);
    worker->start(QThread::NormalPriority);
}

void Gui::start_save_job(int code, const QString& caption, const QString& filter, QString& name)
{
    worker->job = code;
    // An empty answer means the dialog was cancelled; the job code is stored before the dialog
    // opens either way.
    const QString answer = QFileDialog::getSaveFileName(this, caption, start_folder, filter);
    if (answer == QLatin1String(""))
        return;
    name = answer;
    start_worker();
}

void Gui::info()
{
    // Needs no file, so the worker starts at once.
    worker->job = 1;
    start_worker();
}

void Gui::update()
{
    worker->job = 255;
    start_worker();
}

void Gui::dumpall()
{
    start_save_job(2, tr("Save File"), tr("SFC ROM(*.sfc *.smc);;BIN files (*.bin);;All files (*.*)"),
                   worker->file_name);
}

void Gui::dump4mb()
{
    start_save_job(3, tr("Save File"),
                   tr("Ten no Koe Bank SRAM(*.sfc *.smc);;BIN files (*.bin);;All files (*.*)"),
                   worker->file_name);
}

void Gui::dumpmap()
{
    start_save_job(4, tr("Map File"), tr("SFC MAP(*.map);;All files (*.*)"), worker->map_name);
}

void Gui::flash()
{
    worker->job = 5;
    const QString rom = QFileDialog::getOpenFileName(this, tr("ROM File"), start_folder,
                                                     tr("SFC ROM(*.sfc *.smc);;BIN files (*.bin);;All files (*.*)"));
    if (rom == QLatin1String(""))
        return;
    // Stored before the map dialog opens, so cancelling that dialog keeps this ROM name but starts
    // nothing.
    worker->file_name = rom;

    const QString map = QFileDialog::getOpenFileName(this, tr("Map File"), start_folder,
                                                     tr("SFC MAP(*.map);;All files (*.*)"));
    if (map == QLatin1String(""))
        return;
    worker->map_name = map;
    start_worker();
}

void Gui::rsram()
{
    start_save_job(6, tr("Save File"),
                   tr("Ten no Koe Bank SRAM(*.srm *.sav);;BIN files (*.bin);;All files (*.*)"),
                   worker->file_name);
}

void Gui::wsram()
{
    // Same job code as dumpall, with the chosen .nes file stored as file_name.
    start_save_job(2, tr("NES File"), tr("NES ROM File(*.nes);;All files (*.*)"), worker->file_name);
}

void Gui::call()
{
    // Asks for nothing: the worker uses whatever job code and names the last job slot left in it.
    start_worker();
}
