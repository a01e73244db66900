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

// The colours of the log's lines, as "#rrggbb".
namespace log_colour {
inline constexpr char white[] = "#ffffff"; // the worker's messages
inline constexpr char green[] = "#00ff00"; // the window's own lines, a job's success
inline constexpr char red[] = "#ff0000";   // errors, a job's failure
} // namespace log_colour

// The HTML of one log line in one of the log's colours.
QString log_line(const char* colour, const QString& text);
