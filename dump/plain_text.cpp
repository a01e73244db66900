#include "dump/plain_text.h"

QString as_plain_text(const QString& text)
{
    // pre-wrap keeps every space and break yet still wraps a long name at
    // the view's edge.
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</span>");
}
