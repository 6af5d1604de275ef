// QemGui::PopupLineEdit: a line edit whose text is edited in a popup above
// it. Typing into the visible edit opens the popup with what was typed; the
// visible edit keeps the committed text until the popup is accepted.
#pragma once

#include <QWidget>

class QDialog;
class QLineEdit;

namespace QemGui {

class PopupLineEdit : public QWidget {
    Q_OBJECT
public:
    explicit PopupLineEdit(QWidget* parent = nullptr);

    QString GetText() const { return mText; }
    // Sets the committed text without a signal.
    void SetText(const QString& text);
    QLineEdit* GetLineEdit() const { return mLineEdit; }
    QDialog* GetPopup() const { return mPopup; }
    QLineEdit* GetPopupLineEdit() const { return mPopupLineEdit; }

signals:
    // The popup was accepted; the committed text changed.
    void EditingFinished();

private slots:
    void SlotTextChanged(QString text);

private:
    QLineEdit* mLineEdit = nullptr;
    QDialog* mPopup = nullptr;
    QLineEdit* mPopupLineEdit = nullptr;
    QString mText;
};

}  // namespace QemGui
