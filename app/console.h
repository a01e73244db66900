#pragma once
// The log view: a read-only black text view in which every report is one
// coloured HTML line, always scrolled to the newest line.

#include <QString>
#include <QTextEdit>

class Console : public QTextEdit {
public:
    explicit Console(QWidget* parent);
    ~Console() override;

    // Appends `text` as a green line. The text is HTML: tags in it take effect.
    void append_ok(QString text);
    // Appends `text` as a red line. The text is HTML: tags in it take effect.
    void append_err(QString text);

    // Moves the cursor to the end of the log: scrolls the newest line into
    // view and drops any selection. Called after every line that is added.
    void show_end();
};

// The HTML of one log line in a colour given as "#rrggbb".
QString log_line(const char* colour, const QString& text);
