#include "ui/main_window.h"

namespace keyharp {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Keyharp"));
}

MainWindow::~MainWindow()
{
    if (will_be_destroyed_)
        will_be_destroyed_();
}

void MainWindow::set_will_be_destroyed_handler(std::function<void()> handler)
{
    will_be_destroyed_ = std::move(handler);
}

}  // namespace keyharp
