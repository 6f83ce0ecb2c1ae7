#pragma once
// The multi-line box with the usage text. Main thread only.

#include <QPlainTextEdit>
#include <QTimer>

#include <chrono>

namespace keyharp {

// True for Esc without Shift, Ctrl or Alt: the key that closes the window.
bool is_close_key(const QKeyEvent& event);

class UsageBox : public QPlainTextEdit {
public:
    // How long the caret blinks after the box takes the focus or is last
    // typed or clicked in; then it stays lit, as desktop text boxes do, so that
    // an idle window does not wake twice a second to repaint it.
    static constexpr std::chrono::milliseconds kBlinkFor{10000};

    explicit UsageBox(QWidget* parent, std::chrono::milliseconds blink_for = kBlinkFor);
    ~UsageBox() override;
    UsageBox(const UsageBox&) = delete;
    UsageBox& operator=(const UsageBox&) = delete;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void blink_again();
    void stop_blinking();

    QTimer still_;
    // The desktop's flash time, given back whenever the caret blinks again.
    int flash_ms_ = 0;
    bool stopped_ = false;
};

}  // namespace keyharp
