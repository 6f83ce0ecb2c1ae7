#include "ui/usage_box_qt.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QTextCursor>

namespace keyharp {

bool is_close_key(const QKeyEvent& event)
{
    constexpr auto held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    return event.key() == Qt::Key_Escape && (event.modifiers() & held) == 0;
}

UsageBox::UsageBox(QWidget* parent, std::chrono::milliseconds blink_for)
    : QPlainTextEdit(parent), flash_ms_(QApplication::cursorFlashTime())
{
    still_.setSingleShot(true);
    still_.setInterval(blink_for);
    QObject::connect(&still_, &QTimer::timeout, this, [this] { stop_blinking(); });

    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);

    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, Qt::white);
        colours.setColor(group, QPalette::Text, Qt::black);
    }
    // A selection shows only while the box has the focus.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    setPalette(colours);
}

UsageBox::~UsageBox()
{
    if (stopped_)
        QApplication::setCursorFlashTime(flash_ms_);
}

// The text control follows the flash time as it changes: at 0 it stops its
// blink timer and shows the caret for good, with one last repaint.
void UsageBox::stop_blinking()
{
    if (stopped_ || flash_ms_ <= 0)
        return;
    stopped_ = true;
    QApplication::setCursorFlashTime(0);
}

void UsageBox::blink_again()
{
    if (stopped_) {
        stopped_ = false;
        QApplication::setCursorFlashTime(flash_ms_);
    }
    still_.start();
}

void UsageBox::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    blink_again();
}

void UsageBox::focusOutEvent(QFocusEvent* event)
{
    // Without the focus the caret is not drawn at all.
    still_.stop();
    QPlainTextEdit::focusOutEvent(event);
}

void UsageBox::mousePressEvent(QMouseEvent* event)
{
    blink_again();
    QPlainTextEdit::mousePressEvent(event);
}

bool UsageBox::event(QEvent* event)
{
    // Tab and Shift+Tab would move the focus on, but this box is the only
    // control that takes it, so the focus stays and nothing is inserted.
    // (With no other focus target, tabChangesFocus would still insert.)
    if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const bool plain = (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
        if (plain && (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void UsageBox::keyPressEvent(QKeyEvent* event)
{
    blink_again();
    // The window closes on Esc; the box does not want that key for itself.
    if (is_close_key(*event)) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace keyharp
