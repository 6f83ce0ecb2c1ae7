#include "ui/main_window_qt.h"

#include "ui/control_registry_qt.h"
#include "ui/painted_label_qt.h"
#include "ui/usage_box_qt.h"
#include "ui/window_icon_qt.h"
#include "ui/window_layout.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QStringList>
#include <QTextCursor>

#include <string_view>

namespace keyharp {
namespace {

QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void place(QWidget& control, const layout::Box& box)
{
    control.setGeometry(box.left, box.top, box.width, box.height);
}

// The usage text's lines, joined by the box's own line break.
QString usage_text()
{
    QStringList lines;
    for (std::string_view line : layout::usage_lines)
        lines << utf8(line);
    return lines.join(QLatin1Char('\n'));
}

// The faces the window was drawn for come first; the others are common CJK
// faces that stand in where those are missing, so the Chinese never shows as
// empty boxes. Only installed faces are handed on: for a face it does not
// have, Qt takes the font configuration's first look-alike (a sorted search of
// every installed font, a few ms at each start) and never reaches the later
// faces of the list; that look-alike is often a face without the Chinese.
// With none of them installed, the whole list goes as it is.
QStringList faces(const QStringList& installed_faces, std::string_view wanted, std::string_view english)
{
    QStringList all{utf8(wanted), utf8(english)};
    for (std::string_view face : layout::fallback_faces)
        all << utf8(face);
    QStringList installed;
    for (const QString& face : all)
        if (installed_faces.contains(face, Qt::CaseInsensitive))
            installed << face;
    return installed.isEmpty() ? all : installed;
}

QFont banner_font(const QStringList& installed_faces)
{
    QFont font;
    font.setFamilies(faces(installed_faces, layout::banner_face, layout::banner_face_english));
    font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    font.setPixelSize(layout::banner_em_height);
    // Qt takes weights from 1 to 1000, as the light face was asked for.
    font.setWeight(static_cast<QFont::Weight>(layout::banner_weight));
    return font;
}

QFont usage_font(const QStringList& installed_faces)
{
    QFont font;
    font.setFamilies(faces(installed_faces, layout::usage_face, layout::usage_face_english));
    font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    font.setPixelSize(layout::usage_em_height);
    font.setWeight(static_cast<QFont::Weight>(layout::usage_weight));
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
    return {area.x() + (area.width() - layout::window_width) / 2,
            area.y() + (area.height() - layout::window_height) / 2};
}

}  // namespace

std::unique_ptr<MainWindow> MainWindow::create()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    return std::unique_ptr<MainWindow>(new MainWindow);
}

MainWindow::MainWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Keyharp"));
    setWindowIcon(window_icon());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // Until a window manager frames it, the window itself has the outer size.
    setFixedSize(layout::window_width, layout::window_height);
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
    // Asked once: the list is built anew at every call.
    const QStringList installed_faces = QFontDatabase::families();

    auto* banner = new PaintedLabel(this);
    banner->setObjectName(utf8(layout::banner_name));
    place(*banner, layout::banner_box);
    banner->set_text(utf8(layout::banner_text));
    banner->setFont(banner_font(installed_faces));

    for (const layout::ChartCell& cell : layout::chart_cells) {
        auto* label = new PaintedLabel(this);
        label->setObjectName(utf8(cell.name));
        place(*label, cell.box);
        label->set_text(utf8(cell.text));
    }

    usage_box_ = new UsageBox(this);
    usage_box_->setObjectName(utf8(layout::usage_box_name));
    place(*usage_box_, layout::usage_box);
    usage_box_->setFont(usage_font(installed_faces));
    usage_box_->setPlainText(usage_text());
    usage_box_->moveCursor(QTextCursor::Start);

    for (auto it = layout::stacking.rbegin(); it != layout::stacking.rend(); ++it)
        findChild<QWidget*>(utf8(*it), Qt::FindDirectChildrenOnly)->raise();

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
    setFixedSize(layout::window_width - extra_width, layout::window_height - extra_height);
    move(frame_place_);
}

}  // namespace keyharp
