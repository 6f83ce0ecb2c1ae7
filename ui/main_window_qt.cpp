#include "ui/main_window_qt.h"

#include "i18n/texts.h"
#include "ui/accessibility_qt.h"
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

QString text_of(i18n::Text id)
{
    return utf8(i18n::text(id));
}

// The usage text's lines in the user's language, the last one set apart by
// an empty line, joined by the box's own line break.
QString usage_text()
{
    using i18n::Text;
    return QStringList{text_of(Text::usage_title), text_of(Text::usage_notes), text_of(Text::usage_octaves),
                       QString(), text_of(Text::usage_start)}
        .join(QLatin1Char('\n'));
}

// The chart's cells in the layout's order: the corner, the keypad digits
// along the top, then the note letters down the side.
constexpr std::size_t first_digit_cell = 1;
constexpr std::size_t first_letter_cell = 9;

QString cell_text(std::size_t index, const layout::ChartCell& cell)
{
    if (index < first_letter_cell)
        return utf8(cell.text);
    return text_of(static_cast<i18n::Text>(static_cast<std::size_t>(i18n::Text::chart_row_a) + index -
                                           first_letter_cell));
}

// What a screen reader says for a cell where the painted text alone would
// be a bare digit.
QString cell_name(std::size_t index, const layout::ChartCell& cell)
{
    if (index >= first_digit_cell && index < first_letter_cell)
        return utf8(i18n::filled(i18n::text(i18n::Text::chart_keypad), cell.text));
    return QString();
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

std::unique_ptr<MainWindowQt> MainWindowQt::create()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    return std::unique_ptr<MainWindowQt>(new MainWindowQt);
}

MainWindowQt::MainWindowQt()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    install_window_accessibility();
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

MainWindowQt::~MainWindowQt()
{
    if (will_be_destroyed_)
        will_be_destroyed_();
    detach_controls();
}

void MainWindowQt::set_will_be_destroyed_handler(std::function<void()> handler)
{
    will_be_destroyed_ = std::move(handler);
}

void MainWindowQt::create_controls()
{
    // Asked once: the list is built anew at every call.
    const QStringList installed_faces = QFontDatabase::families();

    auto* banner = new PaintedLabelQt(this);
    banner->setObjectName(utf8(layout::banner_name));
    place(*banner, layout::banner_box);
    banner->set_text(utf8(layout::banner_text));
    banner->setFont(banner_font(installed_faces));

    for (std::size_t i = 0; i < layout::chart_cells.size(); ++i) {
        const layout::ChartCell& cell = layout::chart_cells[i];
        auto* label = new PaintedLabelQt(this);
        label->setObjectName(utf8(cell.name));
        place(*label, cell.box);
        label->set_text(cell_text(i, cell));
        label->setAccessibleName(cell_name(i, cell));
    }

    usage_box_ = new UsageBox(this);
    usage_box_->setObjectName(utf8(layout::usage_box_name));
    place(*usage_box_, layout::usage_box);
    usage_box_->setFont(usage_font(installed_faces));
    usage_box_->setPlainText(usage_text());
    usage_box_->setAccessibleName(text_of(i18n::Text::usage_name));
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

bool MainWindowQt::event(QEvent* event)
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

void MainWindowQt::keyPressEvent(QKeyEvent* event)
{
    if (is_close_key(*event)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindowQt::fit_frame()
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
