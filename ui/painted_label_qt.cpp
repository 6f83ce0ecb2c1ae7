#include "ui/painted_label_qt.h"

#include <QPainter>

namespace keyharp {

PaintedLabelQt::PaintedLabelQt(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Every pixel is painted below, so Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintedLabelQt::set_text(const QString& text)
{
    text_ = text;
    update();
}

void PaintedLabelQt::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (text_.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace keyharp
