// The window in every language Keyharp ships, drawn on a real X server
// (Xvfb): each text fits its control at its font with real glyphs, and a
// screenshot of each (window-<language>.png beside the test) shows the chart's
// words inside their cells.
#include "i18n/catalog.h"
#include "i18n/texts.h"
#include "tests/support/e2e.h"
#include "tests/support/glyphs_qt.h"
#include "ui/main_window_qt.h"
#include "ui/painted_label_qt.h"
#include "ui/window_layout.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace keyharp {
namespace {

QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool is_light(QRgb pixel)
{
    return qRed(pixel) > 128 && qGreen(pixel) > 128 && qBlue(pixel) > 128;
}

// The part of the cell where its white text shows; nullopt for none.
std::optional<QRect> text_extent(const QImage& shot, const QRect& cell)
{
    std::optional<QRect> extent;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (shot.valid(x, y) && is_light(shot.pixel(x, y)))
                extent = extent ? extent->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
    return extent;
}

struct Language {
    std::string code;
};

void PrintTo(const Language& language, std::ostream* out)
{
    *out << language.code;
}

std::vector<Language> every_language()
{
    std::vector<Language> all;
    for (const i18n::Catalog& catalog : i18n::catalogs())
        all.push_back({std::string(catalog.language)});
    return all;
}

class WindowInLanguage : public testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        if (!e2e::require_display())
            GTEST_SKIP() << "no X display";
        i18n::use_language(GetParam().code);
    }
    void TearDown() override { i18n::use_language("en"); }
};

TEST_P(WindowInLanguage, EveryTextFitsItsControlWithRealGlyphs)
{
    const auto owned = MainWindowQt::create();
    ASSERT_NE(owned, nullptr);
    MainWindowQt& window = *owned;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* box = window.findChild<QPlainTextEdit*>(utf8(layout::usage_box_name));
    ASSERT_NE(box, nullptr);
    const QString usage = box->toPlainText();
    EXPECT_TRUE(usage.startsWith(utf8(i18n::text(i18n::Text::usage_title))));
    EXPECT_EQ(e2e::missing_glyphs(usage, box->font()), 0);

    // The whole text shows at once: its last line ends inside the viewport,
    // with nothing scrolled away above it.
    QTextCursor end(box->document());
    end.movePosition(QTextCursor::End);
    EXPECT_EQ(box->verticalScrollBar()->value(), 0);
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 0) << "the text needs scrolling";
    EXPECT_LE(box->cursorRect(end).bottom(), box->viewport()->height())
        << "last line at " << box->cursorRect(end).bottom() << " in a viewport of " << box->viewport()->height();
    // Wrapped at words, never wider than the box: no line runs past its edge.
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* laid = block.layout();
        ASSERT_NE(laid, nullptr);
        for (int i = 0; i < laid->lineCount(); ++i)
            EXPECT_LE(laid->lineAt(i).naturalTextWidth(), box->viewport()->width()) << block.text().toStdString();
    }

    for (const layout::ChartCell& cell : layout::chart_cells) {
        const auto* label = window.findChild<const PaintedLabelQt*>(utf8(cell.name));
        ASSERT_NE(label, nullptr) << cell.name;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_FALSE(label->text().isEmpty());
        EXPECT_EQ(e2e::missing_glyphs(label->text(), label->font()), 0);
        const QFontMetrics metrics(label->font());
        // One line, with a pixel to spare on each side.
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width() - 2);
        EXPECT_LE(metrics.height(), label->height());
    }

    // What the X server shows: each letter row's words lie inside its cell,
    // clear of both side edges, so none is cut.
    QImage shot;
    const QRect first_row(layout::chart_cells[9].box.left, layout::chart_cells[9].box.top, layout::cell_width,
                          layout::cell_height);
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        shot = window.screen()->grabWindow(window.winId()).toImage();
        if (!shot.isNull() && text_extent(shot, first_row))
            break;
        QTest::qWait(20);
    }
    ASSERT_FALSE(shot.isNull());
    shot.save(QStringLiteral("window-%1.png").arg(utf8(GetParam().code)));
    for (std::size_t row = 9; row < layout::chart_cells.size(); ++row) {
        const layout::Box& b = layout::chart_cells[row].box;
        const QRect cell(b.left, b.top, b.width, b.height);
        const auto extent = text_extent(shot, cell);
        ASSERT_TRUE(extent.has_value()) << "no text drawn in " << layout::chart_cells[row].name;
        EXPECT_GT(extent->left(), cell.left()) << layout::chart_cells[row].name;
        EXPECT_LT(extent->right(), cell.right()) << layout::chart_cells[row].name;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowInLanguage, testing::ValuesIn(every_language()),
                         [](const testing::TestParamInfo<Language>& param) { return param.param.code; });

}  // namespace
}  // namespace keyharp

int main(int argc, char** argv)
{
    // A real X server when there is one; the tests skip without.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
