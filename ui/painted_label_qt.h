#pragma once
// A solid black label with its text in white, on one line, centred both ways.
// Main thread only.

#include <QString>
#include <QWidget>

namespace keyharp {

class PaintedLabelQt : public QWidget {
public:
    explicit PaintedLabelQt(QWidget* parent);

    const QString& text() const { return text_; }
    void set_text(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace keyharp
