// QemGui::CustomWidgets::FileDirChooser: a line edit with a button that
// opens the set's file dialog to choose a file or folder.
// QemGui::CustomWidgets::CheckBoxLabel is the set's plain label beside a
// check box.
#pragma once

#include <QLabel>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace QemGui {
namespace CustomWidgets {

class FileDirChooser : public QWidget {
    Q_OBJECT
public:
    // fileMode is a QFileDialog::FileMode.
    FileDirChooser(const QString& title, int fileMode, QWidget* parent = nullptr);

    // The chosen path; empty without a line edit.
    QString GetText() const;
    void SetText(const QString& text);
    QLineEdit* GetLineEdit() const { return mLineEdit; }
    QPushButton* GetDialogButton() const { return mDialogButton; }

signals:
    // The dialog closed (the text may be unchanged).
    void ChoiceChanged(QString text);
    // The text changed while the user was not typing, or the typing ended.
    void ChoiceFinished(QString text);

private slots:
    void DialogButtonClicked();
    void TextChanged();

private:
    int mFileMode = 0;
    QString mTitle;
    QLineEdit* mLineEdit = nullptr;
    QPushButton* mDialogButton = nullptr;
};

class CheckBoxLabel : public QLabel {
    Q_OBJECT
public:
    explicit CheckBoxLabel(const QString& text = QString(), QWidget* parent = nullptr) : QLabel(text, parent) {}
};

}  // namespace CustomWidgets
}  // namespace QemGui
