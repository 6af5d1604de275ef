// QemGui::SpinBox: a spin box with strong focus that turns its value with the
// wheel only while it has the keyboard focus, so that a scroll area around it
// scrolls instead. QemGui::DoubleSpinBox is the set's plain double spin box.
#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>

namespace QemGui {

class SpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class DoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit DoubleSpinBox(QWidget* parent = nullptr) : QDoubleSpinBox(parent) {}
};

}  // namespace QemGui
