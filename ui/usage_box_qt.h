#pragma once
// The multi-line box with the usage text. Main thread only.

#include <QPlainTextEdit>

namespace keyharp {

// True for Esc without Shift, Ctrl or Alt: the key that closes the window.
bool is_close_key(const QKeyEvent& event);

class UsageBox : public QPlainTextEdit {
public:
    explicit UsageBox(QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace keyharp
