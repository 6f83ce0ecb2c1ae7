#pragma once
// The program's only window. Main thread only, unless a function says otherwise.
#include <QWidget>

#include <functional>

namespace keyharp {

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Creates the window and every control, the window itself still hidden.
    explicit MainWindow(QWidget* parent = nullptr);
    // Runs the will-be-destroyed handler first, while the controls still exist.
    ~MainWindow() override;

    void set_will_be_destroyed_handler(std::function<void()> handler);

private:
    std::function<void()> will_be_destroyed_;
};

}  // namespace keyharp
