#pragma once
// The program's only window: the key chart, the usage box and the banner.
// Main thread only, unless a function says otherwise.

#include "ui/window_layout.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace keyharp {

class UsageBox;

class MainWindowQt : public QWidget {
    Q_OBJECT
public:
    // Creates the window and every control, the window itself still hidden,
    // and places it in the centre of the primary screen. Its outer size,
    // frame and caption included, is layout::window_width by
    // layout::window_height when the window system gives it a frame;
    // otherwise the window itself has that size. Null without a QApplication,
    // which no widget can do without.
    static std::unique_ptr<MainWindowQt> create();
    // Runs the will-be-destroyed handler first, while the controls still
    // exist; from then on control changes from other threads are only stored.
    ~MainWindowQt() override;

    MainWindowQt(const MainWindowQt&) = delete;
    MainWindowQt& operator=(const MainWindowQt&) = delete;

    void set_will_be_destroyed_handler(std::function<void()> handler);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MainWindowQt();
    void create_controls();
    // Once the window manager has framed the window, shrinks the client area
    // so that the frame has the outer size, and puts the frame back in the
    // centre. Only once, so a window the user moved stays where it is.
    void fit_frame();

    std::function<void()> will_be_destroyed_;
    UsageBox* usage_box_ = nullptr;
    QPoint frame_place_;
    bool frame_fitted_ = false;
};

}  // namespace keyharp
