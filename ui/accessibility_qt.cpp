#include "ui/accessibility_qt.h"

#include "ui/main_window_qt.h"
#include "ui/painted_label_qt.h"
#include "ui/window_layout.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

#include <vector>

namespace keyharp {
namespace {

QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A painted label reads as the text it paints (or the name it was given),
// never takes the focus and has no actions.
class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(QWidget* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const PaintedLabelQt*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// The window's controls in the order a reader takes them, not in the order
// they are stacked (which is how Qt keeps its children).
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(controls().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const std::vector<QWidget*> all = controls();
        if (index < 0 || index >= static_cast<int>(all.size()))
            return nullptr;
        return QAccessible::queryAccessibleInterface(all[static_cast<std::size_t>(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == nullptr)
            return -1;
        const std::vector<QWidget*> all = controls();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i] == child->object())
                return static_cast<int>(i);
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (QWidget* control : controls()) {
            if (control->isVisible() && QRect(control->mapToGlobal(QPoint(0, 0)), control->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(control);
        }
        return nullptr;
    }

private:
    std::vector<QWidget*> controls() const
    {
        std::vector<QWidget*> all;
        auto add = [&](std::string_view name) {
            if (auto* control = widget()->findChild<QWidget*>(utf8(name), Qt::FindDirectChildrenOnly))
                all.push_back(control);
        };
        for (const layout::ChartCell& cell : layout::chart_cells)
            add(cell.name);
        add(layout::usage_box_name);
        return all;
    }
};

QAccessibleInterface* make_interface(const QString& /*class_name*/, QObject* object)
{
    if (auto* window = qobject_cast<MainWindowQt*>(object))
        return new WindowAccessible(window);
    // The labels carry no meta-object of their own; their type tells them.
    if (auto* label = dynamic_cast<PaintedLabelQt*>(object))
        return new LabelAccessible(label);
    return nullptr;
}

}  // namespace

void install_window_accessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(make_interface);
        return true;
    }();
    (void)installed;
}

}  // namespace keyharp
