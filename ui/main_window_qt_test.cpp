#include "ui/main_window_qt.h"

#include "ui/painted_label_qt.h"

#include <QCoreApplication>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

namespace keyharp {
namespace {

QPlainTextEdit* usage_box_of(const QWidget& window)
{
    return window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"));
}

// Glyph 0 is the font's "missing" box; every character must find a real glyph
// in the control's font or in a face Qt falls back to.
int missing_glyphs(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            missing += glyph == 0 ? 1 : 0;
    return missing;
}

// The window's painted labels. (PaintedLabel has no meta-object of its own,
// so findChildren would take every widget for one.)
std::vector<const PaintedLabel*> painted_labels(const QWidget& window)
{
    std::vector<const PaintedLabel*> labels;
    for (const QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (const auto* label = dynamic_cast<const PaintedLabel*>(child))
            labels.push_back(label);
    return labels;
}

// The chart's cells: every painted label but the banner.
std::vector<const PaintedLabel*> chart_cells(const QWidget& window)
{
    std::vector<const PaintedLabel*> cells;
    for (const PaintedLabel* label : painted_labels(window))
        if (label->objectName() != QStringLiteral("AS"))
            cells.push_back(label);
    return cells;
}

TEST(MainWindow, ChartCellsLieInsideTheWindowAndOverlapNothing)
{
    const auto owned = MainWindow::create();
    ASSERT_NE(owned, nullptr);
    MainWindow& window = *owned;
    const QPlainTextEdit* box = usage_box_of(window);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(window.rect().contains(box->geometry()));
    const auto cells = chart_cells(window);
    ASSERT_EQ(cells.size(), 16u);
    for (const PaintedLabel* cell : cells) {
        SCOPED_TRACE(cell->objectName().toStdString());
        EXPECT_TRUE(window.rect().contains(cell->geometry()));
        EXPECT_FALSE(cell->geometry().intersects(box->geometry()));
        for (const PaintedLabel* other : cells) {
            if (other != cell) {
                EXPECT_FALSE(cell->geometry().intersects(other->geometry())) << other->objectName().toStdString();
            }
        }
        EXPECT_EQ(cell->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(cell->isVisibleTo(&window));
    }
}

// What a player reads off the chart: the keypad digits 0 to 7 from left to
// right along one row, the note letters A to G from top to bottom down one
// column.
TEST(MainWindow, ChartReadsDigitsAcrossAndLettersDown)
{
    const auto owned = MainWindow::create();
    ASSERT_NE(owned, nullptr);
    MainWindow& window = *owned;
    std::vector<const PaintedLabel*> digits, letters;
    for (const PaintedLabel* cell : chart_cells(window)) {
        const QString text = cell->text();
        if (text.size() == 1 && text[0].isDigit())
            digits.push_back(cell);
        else if (text.size() > 1 && text[0] >= QLatin1Char('A') && text[0] <= QLatin1Char('G') && text[1] == QLatin1Char(' '))
            letters.push_back(cell);
    }
    std::sort(digits.begin(), digits.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    std::sort(letters.begin(), letters.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    QString across, down;
    for (const PaintedLabel* cell : digits) {
        across += cell->text();
        EXPECT_EQ(cell->y(), digits.front()->y());
    }
    for (const PaintedLabel* cell : letters) {
        down += cell->text()[0];
        EXPECT_EQ(cell->x(), letters.front()->x());
    }
    EXPECT_EQ(across, QStringLiteral("01234567"));
    EXPECT_EQ(down, QStringLiteral("ABCDEFG"));
}

TEST(MainWindow, BannerLiesAboveEveryOtherControl)
{
    const auto owned = MainWindow::create();
    ASSERT_NE(owned, nullptr);
    MainWindow& window = *owned;
    const auto* banner = window.findChild<QWidget*>(QStringLiteral("AS"));
    ASSERT_NE(banner, nullptr);
    QWidget* topmost = nullptr;
    for (QObject* child : window.children())
        if (child->isWidgetType())
            topmost = static_cast<QWidget*>(child);
    EXPECT_EQ(topmost, banner);
}

TEST(MainWindow, UsageBoxStartsWithItsTextAndTheCaretAtItsStart)
{
    const auto owned = MainWindow::create();
    ASSERT_NE(owned, nullptr);
    MainWindow& window = *owned;
    const QPlainTextEdit* box = usage_box_of(window);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->toPlainText().isEmpty());
    EXPECT_EQ(box->textCursor().position(), 0);
    EXPECT_FALSE(box->textCursor().hasSelection());
    EXPECT_FALSE(box->isReadOnly());
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(MainWindow, ChineseTextsFindRealGlyphs)
{
    const auto owned = MainWindow::create();
    ASSERT_NE(owned, nullptr);
    MainWindow& window = *owned;
    const auto labels = painted_labels(window);
    EXPECT_EQ(labels.size(), chart_cells(window).size() + 1) << "no banner";
    for (const PaintedLabel* label : labels) {
        EXPECT_FALSE(label->text().isEmpty()) << label->objectName().toStdString();
        EXPECT_EQ(missing_glyphs(label->text(), label->font()), 0) << label->objectName().toStdString();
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
        const auto owned = MainWindow::create();
        ASSERT_NE(owned, nullptr);
        MainWindow& window = *owned;
        window.set_will_be_destroyed_handler([&] {
            ++runs;
            controls_there = window.findChild<QWidget*>(QStringLiteral("AS")) != nullptr &&
                             usage_box_of(window) != nullptr;
        });
    }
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
    std::unique_ptr<MainWindow> owned = MainWindow::create();
    ASSERT_NE(owned, nullptr);
    QPointer<MainWindow> window = owned.release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPlainTextEdit* box = usage_box_of(*window);
    ASSERT_NE(box, nullptr);
    const QString before = box->toPlainText();
    const QString text = QString::fromUtf8(c.text);

    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, text);
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, text);
    if (window)
        QCoreApplication::sendEvent(box, &release);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(window.isNull(), c.closes);
    if (window) {
        EXPECT_EQ(box->toPlainText(), QString::fromUtf8(c.typed) + before);
        delete window;
    }
}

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
