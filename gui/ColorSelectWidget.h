// QemGui::ColorSelectWidget: a colour swatch that opens Qt's colour dialog
// when clicked.
#pragma once

#include <QColor>
#include <QWidget>

namespace QemGui {

class ColorSelectWidget : public QWidget {
    Q_OBJECT
public:
    explicit ColorSelectWidget(QWidget* parent = nullptr);

    QSize sizeHint() const override;

public slots:
    // An invalid colour is ignored; with notify SigColorSelected follows.
    void SetColor(QColor color, bool notify);
    void SetColor(QColor color);
    QColor GetColor();

signals:
    void SigColorSelected(QColor color);
    void SigClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
    // Lets the user choose a colour; SigClicked in every case, last.
    void OpenSelect();

private:
    QColor mColor = Qt::white;
};

}  // namespace QemGui
