#include "ui/main_window.h"

#include "ui/control_registry.h"
#include "ui/painted_label.h"
#include "ui/usage_box.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QStringList>
#include <QTextCursor>

#include <array>

namespace keyharp {
namespace {

struct ChartCell {
    const char* name;
    int left;
    int top;
    const char* text;  // UTF-8
};

constexpr int cell_width = 64;
constexpr int cell_height = 24;

// The digits along the top, the note letters down the left. The credit cell
// sits in the corner.
constexpr std::array<ChartCell, 16> chart_cells{{
    {"标签15", 0, 0, "Keyharp"},
    {"标签16", 64, 0, "0"},
    {"标签8", 128, 0, "1"},
    {"标签9", 192, 0, "2"},
    {"标签11", 256, 0, "3"},
    {"标签10", 320, 0, "4"},
    {"标签13", 384, 0, "5"},
    {"标签12", 448, 0, "6"},
    {"标签14", 512, 0, "7"},
    {"标签1", 0, 24, "A 轻音"},
    {"标签2", 0, 48, "B 轻音"},
    {"标签4", 0, 72, "C 中音"},
    {"标签3", 0, 96, "D 中音"},
    {"标签6", 0, 120, "E 重音"},
    {"标签5", 0, 144, "F 沉音"},
    {"标签7", 0, 168, "G 超重"},
}};

// Topmost first. Only the banner's place on top matters; the rest never overlap.
constexpr std::array<const char*, 18> stacking{
    "AS", "标签16", "标签15", "编辑框1", "标签14", "标签12", "标签13", "标签10", "标签11",
    "标签9", "标签8", "标签7", "标签5", "标签6", "标签3", "标签4", "标签2", "标签1",
};

constexpr const char* usage_text =
    "Keyharp 使用说明\n"
    "【音调键】键盘左上方数字 1-7 分别表示7个不同的音调，从左到右依次加重，1最轻，7最重\n"
    "【音阶键】小键盘数字 1-7分别表示每个音调上的音阶，7最清脆，1最响亮\n"
    "\n"
    "先选择音调键，调好音调后，按音阶键发声。（音调键无声）";

// The faces the window was drawn for come first; the others are common CJK
// faces that stand in where those are missing, so the Chinese never shows as
// empty boxes. Only installed faces are handed on: for a face it does not
// have, Qt takes the font configuration's first look-alike (a sorted search of
// every installed font, a few ms at each start) and never reaches the later
// faces of the list; that look-alike is often a face without the Chinese.
// With none of them installed, the whole list goes as it is.
QStringList faces(const char* wanted, const char* english)
{
    const QStringList all{QString::fromUtf8(wanted), QString::fromUtf8(english),
                          QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                          QStringLiteral("Source Han Sans SC"), QStringLiteral("Droid Sans Fallback")};
    const QStringList installed_faces = QFontDatabase::families();
    QStringList installed;
    for (const QString& face : all)
        if (installed_faces.contains(face, Qt::CaseInsensitive))
            installed << face;
    return installed.isEmpty() ? all : installed;
}

QFont banner_font()
{
    QFont font;
    font.setFamilies(faces("微软雅黑 Light", "Microsoft YaHei Light"));
    font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    font.setPixelSize(29);
    // Qt takes weights from 1 to 1000; the light face was asked for at 290.
    font.setWeight(static_cast<QFont::Weight>(290));
    return font;
}

QFont usage_font()
{
    QFont font;
    font.setFamilies(faces("微软雅黑", "Microsoft YaHei"));
    font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    return font;
}

QPoint centred_place()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {0, 0};
    // The whole screen, not the part left free by panels; the divisions
    // truncate toward zero, also for a screen smaller than the window.
    const QRect area = screen->geometry();
    return {area.x() + (area.width() - MainWindow::outer_width) / 2,
            area.y() + (area.height() - MainWindow::outer_height) / 2};
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Keyharp"));
    setWindowIcon(QIcon(QStringLiteral(":/keyharp/keyharp.png")));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // Until a window manager frames it, the window itself has the outer size.
    setFixedSize(outer_width, outer_height);
    frame_place_ = centred_place();
    move(frame_place_);

    create_controls();
}

MainWindow::~MainWindow()
{
    if (will_be_destroyed_)
        will_be_destroyed_();
    detach_controls();
}

void MainWindow::set_will_be_destroyed_handler(std::function<void()> handler)
{
    will_be_destroyed_ = std::move(handler);
}

void MainWindow::create_controls()
{
    auto* banner = new PaintedLabel(this);
    banner->setObjectName(QStringLiteral("AS"));
    banner->setGeometry(888, 8, 568, 184);
    banner->set_text(QStringLiteral("Keyharp"));
    banner->setFont(banner_font());

    for (const ChartCell& cell : chart_cells) {
        auto* label = new PaintedLabel(this);
        label->setObjectName(QString::fromUtf8(cell.name));
        label->setGeometry(cell.left, cell.top, cell_width, cell_height);
        label->set_text(QString::fromUtf8(cell.text));
    }

    usage_box_ = new UsageBox(this);
    usage_box_->setObjectName(QStringLiteral("编辑框1"));
    usage_box_->setGeometry(64, 24, 512, 168);
    usage_box_->setFont(usage_font());
    usage_box_->setPlainText(QString::fromUtf8(usage_text));
    usage_box_->moveCursor(QTextCursor::Start);

    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)
        findChild<QWidget*>(QString::fromUtf8(*it), Qt::FindDirectChildrenOnly)->raise();

    // Given now, the focus is restored to the box whenever the window is activated.
    usage_box_->setFocus(Qt::OtherFocusReason);

    attach_control(Control::AS, banner);
    // A change asked for once the event loop has stopped would never be
    // carried out; from then on changes are only stored.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [] { detach_controls(); });
}

bool MainWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        usage_box_->setFocus(Qt::ActiveWindowFocusReason);
        break;
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        if (!frame_fitted_)
            fit_frame();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (is_close_key(*event)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::fit_frame()
{
    if (!isVisible())
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const int extra_width = frame.width() - client.width();
    const int extra_height = frame.height() - client.height();
    if (extra_width == 0 && extra_height == 0)
        return;  // not framed (yet)
    frame_fitted_ = true;
    setFixedSize(outer_width - extra_width, outer_height - extra_height);
    move(frame_place_);
}

}  // namespace keyharp
