// Plain members of the set: QemGui::LineEdit, QemGui::ComboBox,
// QemGui::ConfigGridLayout and QemGui::SettingsWidget.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>

namespace QemGui {

class LineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LineEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
};

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}
};

// A grid with the set's spacing between its items.
class ConfigGridLayout : public QGridLayout {
    Q_OBJECT
public:
    explicit ConfigGridLayout(QWidget* parent = nullptr);
};

class SettingsWidget : public QFrame {
    Q_OBJECT
public:
    explicit SettingsWidget(QWidget* parent = nullptr) : QFrame(parent) {}
};

}  // namespace QemGui
