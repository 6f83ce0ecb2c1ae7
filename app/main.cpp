#include "app/app_frame.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Keyharp"));
    QApplication::setDesktopFileName(QStringLiteral("keyharp"));
    return keyharp::run_keyharp();
}
