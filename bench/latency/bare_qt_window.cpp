// The start-up reference: a Qt Widgets program that shows one plain window of
// the main window's size and waits.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(579, 219);
    window.show();
    return QApplication::exec();
}
