// Idle reference: a plain Qt program whose 10 ms precise timer does one
// XQueryKeymap round trip per tick and nothing else. Runs until killed.

#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "bench/hotkeys/keymap_query.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto keymap = keyharp::bench::KeymapQuery::create();
    if (!keymap) {
        std::fprintf(stderr, "keymap_timer_reference: no X display\n");
        return 1;
    }
    long down = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { down += keymap->query(); });
    timer.start(10);
    return QApplication::exec();
}
