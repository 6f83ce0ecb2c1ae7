/*
 * Each test builds a still hidden MainWindowQt with create(), finds its controls by object name or
 * by C++ type, and checks what a user would meet: layout, texts, stacking, keys and teardown.
 * Expected positions are mostly relations between controls, not fixed numbers, so the layout may
 * change as long as the chart still reads properly. The two Chinese tests change the program-wide
 * language around create() and set it back to "en" for the tests that follow. The key tests at the
 * end give the window away to Qt, because one of the keys makes it delete itself.
 */
#include "ui/main_window_qt.h"

#include "i18n/texts.h"
#include "tests/support/glyphs_qt.h"
#include "ui/painted_label_qt.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

namespace keyharp {
namespace {

// Null when no child has both this type and this name, so callers assert before use. The window
// keeps ownership.
QPlainTextEdit* usage_box_of(const QWidget& window)
{
    return window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"));
}

// The window's painted labels. (PaintedLabelQt has no meta-object of its own,
// so findChildren would take every widget for one.)
std::vector<const PaintedLabelQt*> painted_labels(const QWidget& window)
{
    // The order is that of the window's child list, which raising a widget changes. Callers that
    // need reading order must sort by position.
    std::vector<const PaintedLabelQt*> labels;
    for (const QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (const auto* label = dynamic_cast<const PaintedLabelQt*>(child))
            labels.push_back(label);
    return labels;
}

// The chart's cells: every painted label but the banner.
std::vector<const PaintedLabelQt*> chart_cells(const QWidget& window)
{
    std::vector<const PaintedLabelQt*> cells;
    for (const PaintedLabelQt* label : painted_labels(window))
        if (label->objectName() != QStringLiteral("AS"))
            cells.push_back(label);
    return cells;
}

// The window is never shown, so the checks use geometry and isVisibleTo() instead of what is on
// screen.
TEST(MainWindowQt, ChartCellsLieInsideTheWindowAndOverlapNothing)
{
    const auto owned = MainWindowQt::create();
    ASSERT_NE(owned, nullptr);
    MainWindowQt& window = *owned;
    const QPlainTextEdit* box = usage_box_of(window);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(window.rect().contains(box->geometry()));
    const auto cells = chart_cells(window);
    // One corner, eight digits and seven letters: 1 + 8 + 7 = 16. The exact count also keeps the
    // loop below from passing on an empty list.
    ASSERT_EQ(cells.size(), 16u);
    for (const PaintedLabelQt* cell : cells) {
        SCOPED_TRACE(cell->objectName().toStdString());
        EXPECT_TRUE(window.rect().contains(cell->geometry()));
        EXPECT_FALSE(cell->geometry().intersects(box->geometry()));
        for (const PaintedLabelQt* other : cells) {
            if (other != cell) {
                // Cells may touch: one at x 0 that is 64 wide covers pixels 0 to 63 and does not
                // intersect one starting at 64.
                EXPECT_FALSE(cell->geometry().intersects(other->geometry())) << other->objectName().toStdString();
            }
        }
        // A cell that took the focus would draw the keys away from the usage box.
        EXPECT_EQ(cell->focusPolicy(), Qt::NoFocus);
        // isVisible() would be false for every child of a hidden window; isVisibleTo() tells
        // whether the cell will appear along with it.
        EXPECT_TRUE(cell->isVisibleTo(&window));
    }
}

// What a player reads off the chart: the keypad digits 0 to 7 from left to
// right along one row, the note letters A to G from top to bottom down one
// column.
TEST(MainWindowQt, ChartReadsDigitsAcrossAndLettersDown)
{
    const auto owned = MainWindowQt::create();
    ASSERT_NE(owned, nullptr);
    MainWindowQt& window = *owned;
    std::vector<const PaintedLabelQt*> digits, letters;
    for (const PaintedLabelQt* cell : chart_cells(window)) {
        const QString text = cell->text();
        // A digit cell holds exactly one character. A letter cell needs a letter, a space and then
        // anything, so the words after the letter may be in any language. A cell that fits
        // neither, such as one with empty text, is left out.
        if (text.size() == 1 && text[0].isDigit())
            digits.push_back(cell);
        else if (text.size() > 1 && text[0] >= QLatin1Char('A') && text[0] <= QLatin1Char('G') && text[1] == QLatin1Char(' '))
            letters.push_back(cell);
    }
    std::sort(digits.begin(), digits.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    std::sort(letters.begin(), letters.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    // Joining the sorted texts checks count, order and content at once: without the 3, across
    // would be "0124567". If no cell was found the string stays empty and fails too, and front()
    // is never called on an empty vector.
    QString across, down;
    for (const PaintedLabelQt* cell : digits) {
        across += cell->text();
        EXPECT_EQ(cell->y(), digits.front()->y());
    }
    for (const PaintedLabelQt* cell : letters) {
        down += cell->text()[0];
        EXPECT_EQ(cell->x(), letters.front()->x());
    }
    EXPECT_EQ(across, QStringLiteral("01234567"));
    EXPECT_EQ(down, QStringLiteral("ABCDEFG"));
}

TEST(MainWindowQt, BannerLiesAboveEveryOtherControl)
{
    const auto owned = MainWindowQt::create();
    ASSERT_NE(owned, nullptr);
    MainWindowQt& window = *owned;
    const auto* banner = window.findChild<QWidget*>(QStringLiteral("AS"));
    ASSERT_NE(banner, nullptr);
    QWidget* topmost = nullptr;
    // Qt keeps child widgets in stacking order, bottom first, so the last widget in the list is
    // the topmost. Children that are not widgets have no place in the stack.
    for (QObject* child : window.children())
        if (child->isWidgetType())
            topmost = static_cast<QWidget*>(child);
    EXPECT_EQ(topmost, banner);
}

TEST(MainWindowQt, UsageBoxStartsWithItsTextAndTheCaretAtItsStart)
{
    const auto owned = MainWindowQt::create();
    ASSERT_NE(owned, nullptr);
    MainWindowQt& window = *owned;
    const QPlainTextEdit* box = usage_box_of(window);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->toPlainText().isEmpty());
    // Typed text goes in at the caret, so the key tests below count on it being at 0.
    EXPECT_EQ(box->textCursor().position(), 0);
    EXPECT_FALSE(box->textCursor().hasSelection());
    EXPECT_FALSE(box->isReadOnly());
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(MainWindowQt, ChineseTextsFindRealGlyphs)
{
    i18n::use_language("zh");
    const auto owned = MainWindowQt::create();
    // Set back before the first assertion, since a failed ASSERT leaves the test at once and would
    // pass Chinese on to later tests. The checks then also require the window to keep the texts it
    // was created with.
    i18n::use_language("en");
    ASSERT_NE(owned, nullptr);
    MainWindowQt& window = *owned;
    const auto labels = painted_labels(window);
    // chart_cells() drops only labels named "AS", so a difference of one means exactly one painted
    // banner.
    EXPECT_EQ(labels.size(), chart_cells(window).size() + 1) << "no banner";
    for (const PaintedLabelQt* label : labels) {
        // An empty text has no glyphs to miss and would pass the next check unnoticed.
        EXPECT_FALSE(label->text().isEmpty()) << label->objectName().toStdString();
        EXPECT_EQ(e2e::missing_glyphs(label->text(), label->font()), 0) << label->objectName().toStdString();
    }
    const QPlainTextEdit* box = usage_box_of(window);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(e2e::missing_glyphs(box->toPlainText(), box->font()), 0);
}

// A Chinese reader's window is the original one, text for text.
TEST(MainWindowQt, ChineseWindowShowsTheOriginalTexts)
{
    i18n::use_language("zh");
    const auto owned = MainWindowQt::create();
    i18n::use_language("en");
    ASSERT_NE(owned, nullptr);
    const MainWindowQt& window = *owned;
    QStringList lines;
    for (const std::string_view line : layout::usage_lines)
        lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    const QPlainTextEdit* box = usage_box_of(window);
    ASSERT_NE(box, nullptr);
    // toPlainText() separates paragraphs with a single \n, hence the same separator here.
    EXPECT_EQ(box->toPlainText(), lines.join(QLatin1Char('\n')));
    // Looking each label up by name ties a text to its own cell, so two swapped texts fail.
    for (const layout::ChartCell& cell : layout::chart_cells) {
        const auto* label = window.findChild<const PaintedLabelQt*>(QString::fromUtf8(cell.name.data()));
        ASSERT_NE(label, nullptr) << cell.name;
        EXPECT_EQ(label->text().toUtf8().toStdString(), cell.text);
    }
}

TEST(MainWindowQt, WillBeDestroyedHandlerRunsWhileTheControlsExist)
{
    // Declared outside the inner block, because the handler writes to both while the window is
    // being destroyed at the block's end.
    int runs = 0;
    bool controls_there = false;
    {
        const auto owned = MainWindowQt::create();
        ASSERT_NE(owned, nullptr);
        MainWindowQt& window = *owned;
        window.set_will_be_destroyed_handler([&] {
            ++runs;
            // QWidget's own destructor deletes the children, so a handler called that late would
            // no longer find both controls.
            controls_there = window.findChild<QWidget*>(QStringLiteral("AS")) != nullptr &&
                             usage_box_of(window) != nullptr;
        });
    }
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(controls_there);
}

// One key press with its expected outcome. When closes is true, typed is not compared, because the
// box is gone by then.
struct KeyCase {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;   // what the keyboard sends with the key
    const char* typed;  // what the key must insert
    bool closes;
};

// GoogleTest finds this by argument type and uses it in failure messages; otherwise it would print
// the struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.what;
}

class MainWindowKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(MainWindowKeys, KeyGoesWhereItShould)
{
    const KeyCase& c = GetParam();
    std::unique_ptr<MainWindowQt> owned = MainWindowQt::create();
    ASSERT_NE(owned, nullptr);
    // The window may delete itself, so the unique_ptr must let go or it would delete it a second
    // time. QPointer turns null once the window is gone.
    QPointer<MainWindowQt> window = owned.release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPlainTextEdit* box = usage_box_of(*window);
    ASSERT_NE(box, nullptr);
    const QString before = box->toPlainText();
    const QString text = QString::fromUtf8(c.text);

    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, text);
    // Sent to the box, where the focus is in real use, so Esc has to get past the edit control to
    // close the window.
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, text);
    // If the press has already deleted the window, box dangles as well.
    if (window)
        QCoreApplication::sendEvent(box, &release);
    // WA_DeleteOnClose deletes through a deferred event, which no event loop is running to deliver
    // here. Without this call the window would still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(window.isNull(), c.closes);
    if (window) {
        // For Digit the caret at 0 puts "3" in front of the old text; for Tab and the modified Esc
        // keys the text must stay as it was.
        EXPECT_EQ(box->toPlainText(), QString::fromUtf8(c.typed) + before);
        delete window;
    }
}

// Only Esc without modifiers closes. The last argument names each case, as in
// Keys/MainWindowKeys.KeyGoesWhereItShould/CtrlEsc, so every what must be unique and usable in a
// test name.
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
