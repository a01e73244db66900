#pragma once
// Texts from outside the tool (a reader's name, a file name) in the HTML log
// lines.

#include <QString>

// HTML that shows `text` character for character: escaped, so that none of
// it is taken as markup, and with its white space kept (runs of spaces, tabs,
// line breaks) where HTML would fold it into one space.
QString as_plain_text(const QString& text);
