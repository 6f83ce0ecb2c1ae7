// The real program's window under Xvfb and openbox: its place and size, the
// banner over the key chart, and its own keys, read back from screenshots.
#include "tests/support/e2e.h"

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace keyharp {
namespace {

using namespace std::chrono_literals;

constexpr int outer_width = 579;
constexpr int outer_height = 219;

// Client areas of the controls, as the window lays them out.
const QRect banner_area(8, 8, 568, 184);
const QRect usage_area(64, 24, 512, 168);
const QRect letter_column(0, 24, 64, 168);
const QRect digit_row(64, 0, 512, 24);

struct Geometry {
    QRect client;  // in screen coordinates
    int frame_left = 0, frame_right = 0, frame_top = 0, frame_bottom = 0;

    QRect frame() const
    {
        return client.adjusted(-frame_left, -frame_top, frame_right, frame_bottom);
    }
};

std::optional<int> field(const std::string& text, const std::string& label)
{
    const auto at = text.find(label);
    if (at == std::string::npos)
        return std::nullopt;
    std::istringstream in(text.substr(at + label.size()));
    int value = 0;
    if (!(in >> value))
        return std::nullopt;
    return value;
}

std::optional<Geometry> geometry_of(unsigned long window)
{
    const auto info = e2e::run("xwininfo -id " + std::to_string(window));
    const auto extents = e2e::run("xprop -id " + std::to_string(window) + " _NET_FRAME_EXTENTS");
    if (!info || !extents)
        return std::nullopt;
    const auto x = field(*info, "Absolute upper-left X:");
    const auto y = field(*info, "Absolute upper-left Y:");
    const auto width = field(*info, "Width:");
    const auto height = field(*info, "Height:");
    if (!x || !y || !width || !height)
        return std::nullopt;
    Geometry g;
    g.client = QRect(*x, *y, *width, *height);
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"; absent when unframed.
    const auto eq = extents->find('=');
    if (eq != std::string::npos) {
        std::istringstream in(extents->substr(eq + 1));
        char comma = 0;
        in >> g.frame_left >> comma >> g.frame_right >> comma >> g.frame_top >> comma >> g.frame_bottom;
    }
    return g;
}

QImage screenshot(unsigned long window)
{
    const auto png = e2e::run("import -window " + std::to_string(window) + " png:- 2>/dev/null");
    if (!png)
        return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

bool is_black(QRgb p)
{
    return qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40;
}

bool is_white(QRgb p)
{
    return qRed(p) > 215 && qGreen(p) > 215 && qBlue(p) > 215;
}

// Share of the pixels in `area` for which `test` holds.
template <typename Test>
double share(const QImage& image, const QRect& area, Test test)
{
    const QRect inside = area & image.rect();
    if (inside.isEmpty())
        return 0;
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return double(count) / (inside.width() * inside.height());
}

// The banner: black over the chart and the box, with its name in white in
// the middle.
bool banner_showing(const QImage& image)
{
    const QRect middle(banner_area.center().x() - 80, banner_area.center().y() - 25, 160, 50);
    return share(image, banner_area.adjusted(4, 4, -4, -4), is_black) > 0.9 &&
           share(image, middle, is_white) > 0.02;
}

// The chart: black cells with white text; the box: mostly white, with text.
bool chart_showing(const QImage& image)
{
    const QRect box_lower(usage_area.left() + 8, usage_area.bottom() - 40, usage_area.width() - 40, 36);
    return share(image, letter_column, is_black) > 0.6 && share(image, letter_column, is_white) > 0.02 &&
           share(image, digit_row, is_black) > 0.6 && share(image, usage_area, is_white) > 0.7 &&
           share(image, usage_area, is_black) > 0.01 && share(image, box_lower, is_white) > 0.95;
}

// Where two screenshots differ, or an empty rectangle.
QRect difference(const QImage& a, const QImage& b, const QRect& area)
{
    QRect changed;
    if (a.size() != b.size())
        return area;
    const QRect inside = area & a.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    return changed;
}

// The text caret blinks, so a change no wider than it is not a change of text.
bool text_changed(const QImage& a, const QImage& b)
{
    return difference(a, b, usage_area).width() > 2;
}

class KeyharpWindow : public testing::Test {
protected:
    void SetUp() override
    {
        if (!e2e::require_display())
            GTEST_SKIP() << "no X display";
        auto started =
            e2e::Child::start(KEYHARP_EXE, {}, {{"HOME", home_.path().string()}, {"XDG_CONFIG_HOME", ""}});
        ASSERT_TRUE(started) << "could not start " << KEYHARP_EXE;
        program_.emplace(std::move(*started));
        const auto found = e2e::find_window("Keyharp", program_->pid(), 20s);
        ASSERT_TRUE(found) << "no window";
        window_ = *found;
    }

    // Takes screenshots until one passes `test`.
    template <typename Test>
    std::optional<QImage> wait_for_picture(Test test, std::chrono::milliseconds timeout)
    {
        std::optional<QImage> seen;
        e2e::wait_until(
            [&] {
                QImage image = screenshot(window_);
                if (image.isNull() || !test(image))
                    return false;
                seen = std::move(image);
                return true;
            },
            timeout);
        return seen;
    }

    void activate() { ASSERT_TRUE(e2e::run("xdotool windowactivate --sync " + std::to_string(window_))); }

    void keys(const std::string& xdotool_arguments)
    {
        ASSERT_TRUE(e2e::run("xdotool " + xdotool_arguments));
    }

    e2e::TempDir home_;
    std::optional<e2e::Child> program_;
    unsigned long window_ = 0;
};

TEST_F(KeyharpWindow, OpensCentredWithTheBannerGivingWayToTheChart)
{
    // The window manager frames the window first; then the outer size is right.
    std::optional<Geometry> g;
    const bool framed = e2e::wait_until(
        [&] {
            g = geometry_of(window_);
            return g && g->frame().size() == QSize(outer_width, outer_height);
        },
        5s);
    ASSERT_TRUE(g);
    ASSERT_TRUE(framed) << "outer size " << g->frame().width() << "x" << g->frame().height();
    const auto screen = e2e::run("xdotool getdisplaygeometry");
    ASSERT_TRUE(screen);
    std::istringstream in(*screen);
    int screen_width = 0, screen_height = 0;
    in >> screen_width >> screen_height;
    EXPECT_EQ(g->frame().topLeft(), QPoint((screen_width - outer_width) / 2, (screen_height - outer_height) / 2));
    // The controls need 576 x 192; the frame may take a few pixels of that.
    EXPECT_GE(g->client.width(), 570);
    EXPECT_GE(g->client.height(), 186);

    // The window carries its own icon (it travels inside the program).
    const auto icon = e2e::run("xprop -id " + std::to_string(window_) + " -notype 32c _NET_WM_ICON | head -c 64");
    ASSERT_TRUE(icon);
    EXPECT_GT(field(*icon, "_NET_WM_ICON =").value_or(0), 0) << *icon;

    const auto banner = wait_for_picture(banner_showing, 5s);
    EXPECT_TRUE(banner) << "the banner never covered the chart";
    const auto chart = wait_for_picture(chart_showing, 10s);
    ASSERT_TRUE(chart) << "the chart and the usage box never came into view";
    // Once gone, the banner stays gone.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(chart_showing(screenshot(window_)));

    keys("windowactivate --sync " + std::to_string(window_) + " key Escape");
    EXPECT_EQ(program_->wait(10s), 0);
}

TEST_F(KeyharpWindow, TypingLandsInTheBoxTabInsertsNothingEscCloses)
{
    ASSERT_TRUE(wait_for_picture(chart_showing, 10s)) << "the chart never came into view";
    activate();
    const QImage before = screenshot(window_);

    keys("type --delay 30 123");
    const auto typed = wait_for_picture([&](const QImage& now) { return text_changed(before, now); }, 5s);
    ASSERT_TRUE(typed) << "typing did not reach the usage box";
    // The caret stood at the start: the change begins on the first line, at the left.
    const QRect changed = difference(before, *typed, usage_area);
    EXPECT_LT(changed.left(), usage_area.left() + 16);
    EXPECT_LT(changed.top(), usage_area.top() + 24);
    // Let the last key land before this picture is the reference.
    std::this_thread::sleep_for(300ms);
    const QImage after_typing = screenshot(window_);

    // Tab and Shift+Tab insert nothing: taking back the "3" and typing it
    // again gives the same text as before, which it would not after a tab.
    // Keys are handled in order, so once the "3" is seen gone the tabs were handled too.
    keys("key Tab shift+Tab BackSpace");
    ASSERT_TRUE(wait_for_picture([&](const QImage& now) { return text_changed(after_typing, now); }, 5s))
        << "Backspace after Tab and Shift+Tab took nothing of the typed text away: "
           "a tab went in, or the keys no longer reach the box";
    keys("type 3");
    EXPECT_TRUE(wait_for_picture([&](const QImage& now) { return !text_changed(after_typing, now); }, 5s))
        << "Tab or Shift+Tab changed the text";
    // And the focus is still in the box.
    keys("type 9");
    EXPECT_TRUE(wait_for_picture([&](const QImage& now) { return text_changed(after_typing, now); }, 5s))
        << "after Tab, typing no longer reaches the box";

    keys("key Escape");
    EXPECT_EQ(program_->wait(10s), 0);
}

class ClosingDuringTheBanner : public KeyharpWindow, public testing::WithParamInterface<const char*> {};

TEST_P(ClosingDuringTheBanner, EndsCleanly)
{
    ASSERT_TRUE(wait_for_picture(banner_showing, 5s)) << "the banner never showed";
    activate();
    // The banner stands for about two and a half seconds: a close sent within
    // a second of a picture that still shows it reaches the program while it
    // is up, however slowly the machine runs the rest.
    ASSERT_TRUE(wait_for_picture(banner_showing, 1s)) << "the banner was gone before the close";
    const auto seen = std::chrono::steady_clock::now();
    keys(std::string("key ") + GetParam());
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_LT(sent - seen, 1s) << "the close left too late to be sure it came during the banner";
    EXPECT_EQ(program_->wait(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(CloseRequests, ClosingDuringTheBanner, testing::Values("Escape", "alt+F4"),
                         [](const testing::TestParamInfo<const char*>& key) {
                             return std::string(key.param) == "Escape" ? std::string("Esc")
                                                                       : std::string("AltF4");
                         });

}  // namespace
}  // namespace keyharp
