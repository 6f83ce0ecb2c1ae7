// The second start-up reference: Keyharp's own window, its texts, faces and
// icon, shown by a program that does nothing else (no samples, sound or
// keys). Set beside the bare window it prices the window's content; set
// beside the whole program, everything else that start-up does.
#include "ui/main_window_qt.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const auto window = keyharp::MainWindowQt::create();
    window->show();
    return QApplication::exec();
}
