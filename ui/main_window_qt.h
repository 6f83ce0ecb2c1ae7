#pragma once
// The program's only window: the key chart, the usage box and the banner.
// Main thread only, unless a function says otherwise.

#include "ui/window_layout.h"

#include <QWidget>

#include <functional>

namespace keyharp {

class UsageBox;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Outer size, frame and caption included, when the window system gives
    // the window a frame; otherwise the size of the window itself.
    static constexpr int outer_width = layout::window_width;
    static constexpr int outer_height = layout::window_height;

    // Creates the window and every control, the window itself still hidden,
    // and places it in the centre of the primary screen.
    explicit MainWindow(QWidget* parent = nullptr);
    // Runs the will-be-destroyed handler first, while the controls still
    // exist; from then on control changes from other threads are only stored.
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void set_will_be_destroyed_handler(std::function<void()> handler);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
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
