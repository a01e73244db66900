#pragma once
// The one window: the log view above the progress bar, the "Info" and "Dump"
// buttons on the right, and the worker that runs the jobs they start.

#include <QString>
#include <QWidget>

class Console;
class DumpThread;
class QGroupBox;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class Gui : public QWidget {
    Q_OBJECT

public:
    explicit Gui(QWidget* parent = nullptr);
    // Waits for a running job to end before anything goes: the worker may be
    // in the middle of saving an image.
    ~Gui() override;

    // Set once by the constructor; the widgets and layouts are owned through
    // Qt's parent-child rule, the worker by the window.
    QVBoxLayout* console_layout;
    QVBoxLayout* group_layout;
    QHBoxLayout* progress_layout;
    QVBoxLayout* button_layout;
    QVBoxLayout* log_column;
    QHBoxLayout* main_layout;
    Console* console;
    QProgressBar* progress;
    QPushButton* info_button;
    QPushButton* dump_button;
    QGroupBox* group;
    DumpThread* worker;

public slots:
    // The worker's reports. A job's end report: 1 success, 0 failure.
    void print_error(int err);
    void setProgress(int ile, int max);
    // No signal drives it: a job start and print_error set the buttons themselves.
    void setEnabledButtons(bool state);
    void gui_log_msg(QString);
    void gui_log_ok(QString);
    void gui_log_err(QString);

    // Job slots: each stores a job code (and the file names its job needs,
    // asked for with a file dialog; a cancelled dialog starts nothing),
    // disables the buttons and starts the worker.
    void info();
    // Hides QWidget::update() in the meta-object: by name it starts job 255.
    void update();
    void dumpall();
    void dump4mb();
    void dumpmap();
    void flash();
    void rsram();
    void wsram();
    // Starts the worker again with the job code and names it holds.
    void call();

private:
    // Disables both buttons, then starts the worker with the job it holds.
    void start_worker();
    // Stores `code`, asks for a file to save to and, given one, stores it in
    // `name` and starts the worker.
    void start_save_job(int code, const QString& caption, const QString& filter, QString& name);
};
