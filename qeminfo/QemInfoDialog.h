// Dialog 114, "QEM Video Card Info": the output text box, the report path,
// the version and the buttons. The dialog only shows and forwards: every
// button goes to qeminfo_dialog_proc with its control id.
#pragma once

#include "qeminfo/qeminfo.h"

#include <QDialog>
#include <QMap>

class QWidget;

class QemInfoDialog : public QDialog {
    Q_OBJECT

public:
    explicit QemInfoDialog(qeminfo_context* context, QWidget* parent = nullptr);

    qeminfo_context* Context() const { return mContext; }
    // The text of a control (edit, static or button) in UTF-8, at most
    // maxLength characters of it when maxLength is not negative.
    std::string ControlText(int id, int maxLength = -1) const;
    // Sets a control's text; CR LF line ends show as line breaks.
    void SetControlText(int id, const char* text, int length = -1);
    QWidget* Control(int id) const { return mControls.value(id, nullptr); }
    // Ends the modal loop with the result.
    void EndDialog(int result) { done(result); }

public slots:
    void reject() override;

private:
    qeminfo_context* mContext;
    QMap<int, QWidget*> mControls;
};
