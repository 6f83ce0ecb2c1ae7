/*
 * Shows the usage box in a real window and tells a blinking caret from a still one by its
 * viewport's paint events. The test pumps the event loop until a condition holds or time runs out,
 * going from blinking to quiet twice, the second time after a key press.
 */
#include "ui/usage_box_qt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace keyharp {
namespace {

using namespace std::chrono_literals;

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;
    QElapsedTimer since_last;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            since_last.start();
        }
        // False passes the event on, so the widget still paints.
        return false;
    }
};

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Whether the caret's column, beside the box's first (blank) character, is
// drawn dark.
bool caret_drawn(UsageBox& box)
{
    const QImage image = box.viewport()->grab().toImage();
    const QRect caret = box.cursorRect();
    // Two rows are skipped at either end: a caret with top 4 and bottom 20 is checked from row 6
    // to 18.
    for (int y = caret.top() + 2; y < caret.bottom() - 1; ++y)
        if (qGray(image.pixel(caret.left(), y)) > 128)
            return false;
    return true;
}

TEST(UsageBox, CaretBlinksAfterATouchThenStaysLitWithoutRepaints)
{
    // Read before the box exists, because the box sets this application-wide value to 0 when its
    // blinking stops.
    const int desktop_flash_ms = QApplication::cursorFlashTime();
    ASSERT_GT(desktop_flash_ms, 0);
    QWidget window;
    window.resize(300, 120);
    auto* box = new UsageBox(&window, 1500ms);
    box->setGeometry(0, 0, 300, 120);
    box->setPlainText(QStringLiteral("  usage"));
    window.show();
    window.activateWindow();
    box->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(pump_until([&] { return box->hasFocus(); }, 5s));

    for (const char* phase : {"after the focus", "after a key"}) {
        SCOPED_TRACE(phase);
        PaintCounter paints(box->viewport());
        // Blinking: the caret is painted on and off.
        EXPECT_TRUE(pump_until([&] { return paints.count >= 3; }, 5s)) << paints.count << " repaints";
        // Left alone, the repaints stop: quiet for three blinks.
        const auto quiet = [&] {
            // The flash time spans one on and one off: at 1000 ms a blinking caret repaints every
            // 500 ms, so over 1500 ms without a paint means it has stopped.
            return paints.since_last.isValid() && paints.since_last.elapsed() > 3 * desktop_flash_ms / 2;
        };
        ASSERT_TRUE(pump_until(quiet, 10s)) << "still repainting after " << paints.count << " repaints";
        EXPECT_TRUE(caret_drawn(*box)) << "the caret is not shown once it stops blinking";

        // Shift inserts no text, so the caret stays before the blanks, yet it reaches
        // keyPressEvent and restarts the blinking for the second phase.
        QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        QApplication::sendEvent(box, &shift);
    }
    // Deleted ahead of its parent so that the destructor has run before the check; a deleted child
    // leaves its parent's list, so window does not delete it again.
    delete box;
    EXPECT_EQ(QApplication::cursorFlashTime(), desktop_flash_ms) << "the desktop's flash time not given back";
}

}  // namespace
}  // namespace keyharp
