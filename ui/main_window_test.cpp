/*
 * These tests hold a directly constructed MainWindow to fixed expectations: a table gives each
 * painted label's name, rectangle and, with one exception, text, and a constant gives the whole
 * usage text. Controls are looked up by object name, so renaming one fails here even if nothing
 * looks different. Most tests keep the window on the stack; the key tests create it with new,
 * because a plain Esc must make it delete itself.
 */
#include "ui/main_window.h"

#include "ui/painted_label.h"

#include <QCoreApplication>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace keyharp {
namespace {

// The geometry is x, y, width and height relative to the window.
struct LabelCase {
    const char* name;
    QRect geometry;
    const char* text;  // nullptr: any text
};

// The cells form a grid of 64 by 24 pixels. Digit d starts at x = 64 * (d + 1), so "3" is at 256;
// letter rows step down by 24, so G, the seventh, is at 7 * 24 = 168. The numbers in the names do
// not follow the positions.
const std::vector<LabelCase> label_cases{
    {"AS", {888, 8, 568, 184}, "Keyharp"},
    {"标签15", {0, 0, 64, 24}, nullptr},
    {"标签16", {64, 0, 64, 24}, "0"},
    {"标签8", {128, 0, 64, 24}, "1"},
    {"标签9", {192, 0, 64, 24}, "2"},
    {"标签11", {256, 0, 64, 24}, "3"},
    {"标签10", {320, 0, 64, 24}, "4"},
    {"标签13", {384, 0, 64, 24}, "5"},
    {"标签12", {448, 0, 64, 24}, "6"},
    {"标签14", {512, 0, 64, 24}, "7"},
    {"标签1", {0, 24, 64, 24}, "A 轻音"},
    {"标签2", {0, 48, 64, 24}, "B 轻音"},
    {"标签4", {0, 72, 64, 24}, "C 中音"},
    {"标签3", {0, 96, 64, 24}, "D 中音"},
    {"标签6", {0, 120, 64, 24}, "E 重音"},
    {"标签5", {0, 144, 64, 24}, "F 沉音"},
    {"标签7", {0, 168, 64, 24}, "G 超重"},
};

// The literals join into one string, in which the lone "\n" makes the empty line before the last
// sentence.
const char* const usage_text =
    "Keyharp 使用说明\n"
    "【音调键】键盘左上方数字 1-7 分别表示7个不同的音调，从左到右依次加重，1最轻，7最重\n"
    "【音阶键】小键盘数字 1-7分别表示每个音调上的音阶，7最清脆，1最响亮\n"
    "\n"
    "先选择音调键，调好音调后，按音阶键发声。（音调键无声）";

QPlainTextEdit* usage_box_of(const QWidget& window)
{
    return window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"));
}

// Glyph 0 is the font's "missing" box; every character must find a real glyph
// in the control's font or in a face Qt falls back to.
int missing_glyphs(const QString& text, const QFont& font)
{
    // Laying the text out makes Qt choose fallback faces as it would for display, which a look at
    // the font alone would not show.
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Glyph runs exist only for lines that were created. createLine() returns an invalid line once
    // the text is used up, which ends the loop.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    int missing = 0;
    // A run has a single face, so text that needs a fallback is split into several; index 0 means
    // missing in each of them.
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            missing += glyph == 0 ? 1 : 0;
    return missing;
}

TEST(MainWindow, HasEveryLabelInPlace)
{
    MainWindow window;
    for (const LabelCase& c : label_cases) {
        SCOPED_TRACE(c.name);
        const auto* label = window.findChild<PaintedLabel*>(QString::fromUtf8(c.name));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->geometry(), c.geometry);
        // The corner cell has no expected text, but its place, focus policy and visibility are
        // still checked.
        if (c.text != nullptr) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        }
        EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(label->isVisibleTo(&window));
    }
}

TEST(MainWindow, BannerLiesAboveEveryOtherControl)
{
    MainWindow window;
    const auto* banner = window.findChild<QWidget*>(QStringLiteral("AS"));
    ASSERT_NE(banner, nullptr);
    QWidget* topmost = nullptr;
    // Raising a widget moves it to the end of the child list, so the last widget found lies on
    // top. The ZIP object is also a child and has to be skipped.
    for (QObject* child : window.children())
        if (child->isWidgetType())
            topmost = static_cast<QWidget*>(child);
    EXPECT_EQ(topmost, banner);
}

TEST(MainWindow, UsageBoxStartsWithTheUsageTextAndTheCaretAtItsStart)
{
    MainWindow window;
    const QPlainTextEdit* box = usage_box_of(window);
    ASSERT_NE(box, nullptr);
    // The box fills the space beside the letters and below the digits: its right edge, 64 + 512 =
    // 576, is that of "7", and its bottom, 24 + 168 = 192, is that of G.
    EXPECT_EQ(box->geometry(), QRect(64, 24, 512, 168));
    EXPECT_EQ(box->toPlainText(), QString::fromUtf8(usage_text));
    EXPECT_EQ(box->textCursor().position(), 0);
    EXPECT_FALSE(box->textCursor().hasSelection());
    EXPECT_FALSE(box->isReadOnly());
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Being a plain QObject child, it can be found by name but has no geometry and no place in the
// stacking order.
TEST(MainWindow, ZipComponentIsThereButNotAWidget)
{
    MainWindow window;
    const auto* zip = window.findChild<QObject*>(QStringLiteral("ZIP压缩1"));
    ASSERT_NE(zip, nullptr);
    EXPECT_FALSE(zip->isWidgetType());
}

TEST(MainWindow, ChineseTextsFindRealGlyphs)
{
    MainWindow window;
    for (const LabelCase& c : label_cases) {
        const auto* label = window.findChild<PaintedLabel*>(QString::fromUtf8(c.name));
        ASSERT_NE(label, nullptr);
        // The corner's text is checked here too, although the table leaves it open.
        EXPECT_EQ(missing_glyphs(label->text(), label->font()), 0) << c.name;
    }
    const QPlainTextEdit* box = usage_box_of(window);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(missing_glyphs(box->toPlainText(), box->font()), 0);
}

TEST(MainWindow, WillBeDestroyedHandlerRunsWhileTheControlsExist)
{
    int runs = 0;
    bool controls_there = false;
    {
        MainWindow window;
        // The handler captures by reference, so the counters must outlive the window, which is
        // destroyed at the end of this block.
        window.set_will_be_destroyed_handler([&] {
            ++runs;
            controls_there = window.findChild<QWidget*>(QStringLiteral("AS")) != nullptr &&
                             usage_box_of(window) != nullptr;
        });
    }
    // A second call during teardown would fail here as much as a missing one.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(controls_there);
}

struct KeyCase {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;   // what the keyboard sends with the key
    const char* typed;  // what the key must insert
    bool closes;
};

void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.what;
}

class MainWindowKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(MainWindowKeys, KeyGoesWhereItShould)
{
    const KeyCase& c = GetParam();
    // On the heap, since closing deletes the window; the QPointer then reads as null.
    QPointer<MainWindow> window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPlainTextEdit* box = usage_box_of(*window);
    ASSERT_NE(box, nullptr);
    const QString before = box->toPlainText();
    const QString text = QString::fromUtf8(c.text);

    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, text);
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, text);
    // The box dies with its window, so the release is sent only if the window survived the press.
    if (window)
        QCoreApplication::sendEvent(box, &release);
    // Carries out the deletion that closing only scheduled; otherwise the Esc case would still
    // find a window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(window.isNull(), c.closes);
    if (window) {
        // The caret starts at 0, so typed text comes first: "3" and then the usage text. An empty
        // typed means the key must leave the text alone.
        EXPECT_EQ(box->toPlainText(), QString::fromUtf8(c.typed) + before);
        delete window;
    }
}

// Tab and Shift+Tab must neither insert a tab nor close the window, and Esc with Shift, Ctrl or
// Alt does nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, MainWindowKeys,
    testing::Values(KeyCase{"Esc", Qt::Key_Escape, Qt::NoModifier, "\x1b", "", true},
                    KeyCase{"ShiftEsc", Qt::Key_Escape, Qt::ShiftModifier, "\x1b", "", false},
                    KeyCase{"CtrlEsc", Qt::Key_Escape, Qt::ControlModifier, "\x1b", "", false},
                    KeyCase{"AltEsc", Qt::Key_Escape, Qt::AltModifier, "\x1b", "", false},
                    KeyCase{"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", "", false},
                    KeyCase{"ShiftTab", Qt::Key_Backtab, Qt::ShiftModifier, "\t", "", false},
                    KeyCase{"Digit", Qt::Key_3, Qt::NoModifier, "3", "3", false}),
    [](const testing::TestParamInfo<KeyCase>& key) { return std::string(key.param.what); });

}  // namespace
}  // namespace keyharp
