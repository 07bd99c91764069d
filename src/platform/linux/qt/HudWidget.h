#pragma once

#include <QColor>
#include <QWidget>

namespace velmora::linux_backend {

/// The plaque's drawing: a rounded dark background (radius 16), the dot at (16, 25, 10, 10)
/// and the label at (36, 8, 508, 44) in bottom-left coordinates of a 560 × 60 plaque,
/// 14-pixel text of at most two lines, the second cut at its tail.
class HudWidget : public QWidget {
    Q_OBJECT
public:
    HudWidget();

    ~HudWidget() override;
    void setText(const QString& text);
    void setDotColor(const QColor& color);
    QString text() const { return text_; }
    QColor dotColor() const { return dot_; }
    /// The lines as drawn (at most two; the second elided when the text is longer).
    QStringList visibleLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect labelRect() const;

    QString text_;
    QColor dot_ = Qt::white;
};

} // namespace velmora::linux_backend
