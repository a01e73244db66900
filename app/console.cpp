/*
 * Sets the log's look once, in the constructor. Each report then goes through log_line for its
 * colour span and through append, which starts a new paragraph. show_end then moves the cursor
 * past it.
 */
#include "app/console.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QTextCursor>

Console::Console(QWidget* parent) : QTextEdit(parent)
{
    setMinimumWidth(400);
    setReadOnly(true);

    QPalette palette;
    // Only the base (background) brush is set; each line's colour comes from its own span.
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(QColor(0, 0, 0, 255)));
    setPalette(palette);

    QFont font(QStringLiteral("Courier"));
    font.setPointSize(9);
    setFont(font);
}

Console::~Console() = default;

QString log_line(const char* colour, const QString& text)
{
    return QStringLiteral("<span style=\"color:") + QLatin1String(colour) + QStringLiteral(";\">")
        + text + QStringLiteral("</span></p>");
}

void Console::show_end()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor, 1);
    setTextCursor(cursor);
}

void Console::append_ok(QString text)
{
    append(log_line(log_colour::green, text));
    show_end();
}

void Console::append_err(QString text)
{
    append(log_line(log_colour::red, text));
    show_end();
}
