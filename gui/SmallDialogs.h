// Small dialogs of the set: QemGui::FailedItemsDialog (a list of items with
// buttons; ends with the code of the clicked button),
// QemGui::JPEG2000CompressionSettingsDialog (JPEG 2000 encoder settings held
// in a parameter container model) and the plain QemGui::LineEditDialog,
// QemGui::TapeFormatDialog and QemGui::TapeFormatWidget.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>

class QAbstractButton;
class QCheckBox;

namespace QemCore {
class ModelInterface;
}

namespace QemGui {

class FailedItemsDialog : public QDialog {
    Q_OBJECT
public:
    // Button codes (flags).
    enum Button { NoButton = 0, Ok = 1, Cancel = 2, Yes = 4, No = 8 };

    // One button for each flag in buttons, in the order OK, Cancel, Yes, No.
    FailedItemsDialog(const QString& title, const QString& text, const QStringList& items, int buttons,
                      QWidget* parent = nullptr);

    // The name of a button code; empty for 0 and unknown codes.
    static QString ButtonName(int code);

private slots:
    // Ends the dialog with the code of the clicked button; 1 for a sender
    // that is not one of the dialog's buttons.
    void ButtonClicked();

private:
    QList<QPair<int, QAbstractButton*>> mButtons;
};

class JPEG2000CompressionSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // The switch that the six per-component settings depend on.
    static const char* const ComponentwiseRateControlAtom;

    explicit JPEG2000CompressionSettingsDialog(QemCore::ModelInterface* model, QWidget* parent = nullptr);

    QList<QWidget*> GetComponentwiseWidgets() const { return mComponentwiseWidgets; }

private slots:
    // Resets every atom of the model.
    void ResetSettingsButtonClicked();
    void reject() override;
    // Enables the six per-component settings exactly when the switch is on.
    void SettingChanged();

private:
    QemCore::ModelInterface* mModel = nullptr;
    QList<QWidget*> mComponentwiseWidgets;
};

class LineEditDialog : public QDialog {
    Q_OBJECT
public:
    explicit LineEditDialog(QWidget* parent = nullptr);
};

class TapeFormatWidget : public QWidget {
    Q_OBJECT
public:
    explicit TapeFormatWidget(QWidget* parent = nullptr) : QWidget(parent) {}
};

class TapeFormatDialog : public QDialog {
    Q_OBJECT
public:
    explicit TapeFormatDialog(QWidget* parent = nullptr);
};

}  // namespace QemGui
