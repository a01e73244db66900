#include "app/gui.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Not part of Qt 5: the platform's default style stays, silently.
    QApplication::setStyle(QStringLiteral("plastique"));

    Gui window;
    window.show();
    return application.exec();
}
