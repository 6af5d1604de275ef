// QemGui::Messagebox: the programs' modal message dialog. An icon, a text, up
// to three buttons from a fixed list of button codes, and optionally a check
// box that suppresses the message ("Don't show this message again!") or
// remembers the clicked button ("Remember the clicked button!") until the
// program ends.
//
// Button codes: the low 8 bits select the button (1 "&OK", 2 "&Cancel",
// 3 "&Yes", 4 "&No", 5 "&Abort", 6 "&Retry", 7 "&Ignore", 8 "Yes to &All",
// 9 "Save", 10 "Overwrite", 11 "Connect", 12 "N&o to All"), 0x100 marks the
// default button and 0x200 the escape button.
#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace QemGui {

class Messagebox : public QDialog {
    Q_OBJECT
public:
    enum ButtonCode {
        NoButton = 0,
        Ok = 1,
        Cancel = 2,
        Yes = 3,
        No = 4,
        Abort = 5,
        Retry = 6,
        Ignore = 7,
        YesAll = 8,
        Save = 9,
        Overwrite = 10,
        Connect = 11,
        NoAll = 12,
        ButtonMask = 0xff,
        Default = 0x100,
        Escape = 0x200,
    };
    enum Icon { NoIcon = 0, IconInformation = 1, IconWarning = 2, IconCritical = 3, IconQuestion = 4, IconWindow = 5 };
    enum CheckBoxMode { NoCheckBox = 0, DontShowAgain = 1, RememberButton = 2 };

    Messagebox(const QString& title, const QString& text, int icon, int button0, int button1, int button2,
               QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(), int checkBoxMode = NoCheckBox);
    ~Messagebox() override;

    void SetText(const QString& text);
    void SetIcon(int kind);

    QSize sizeHint() const override;

    // Build a box with the information, warning or critical icon, run it and
    // return the chosen button code.
    static int Information(QWidget* parent, const QString& title, const QString& text, int button0 = Ok,
                           int button1 = NoButton, int button2 = NoButton, int checkBoxMode = NoCheckBox);
    static int Warning(QWidget* parent, const QString& title, const QString& text, int button0 = Ok,
                       int button1 = NoButton, int button2 = NoButton, int checkBoxMode = NoCheckBox);
    static int Critical(QWidget* parent, const QString& title, const QString& text, int button0 = Ok,
                        int button1 = NoButton, int button2 = NoButton, int checkBoxMode = NoCheckBox);

    // The untranslated caption of a button code; empty for 0 and unknown codes.
    static const char* ButtonCaption(int code);

public slots:
    // Ends the dialog with the code of the button that sent the click.
    void ButtonClicked();
    // A suppressed message answers 1 and a remembered one its stored code,
    // both without showing; otherwise runs the dialog modally.
    int exec() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void SaveCheckBoxState(int result);
    void SaveRememberState(int result);

private:
    void NormaliseButtons();
    void BuildLayout();
    QFrame* MakeRowFrame(QHBoxLayout*& row);
    QLabel* MakeSpacer(int height);

    int mIcon = NoIcon;
    int mButtonCount = 0;
    int mButtons[3] = {0, 0, 0};
    int mDefaultIndex = -1;
    int mEscapeIndex = -1;
    int mCheckBoxMode = NoCheckBox;
    QVBoxLayout* mMainLayout = nullptr;
    QHBoxLayout* mButtonRow = nullptr;
    QHBoxLayout* mContentRow = nullptr;
    QHBoxLayout* mCheckBoxRow = nullptr;
    QFrame* mContentFrame = nullptr;
    QFrame* mButtonFrame = nullptr;
    QFrame* mCheckBoxFrame = nullptr;
    QLabel* mTextLabel = nullptr;
    QLabel* mIconLabel = nullptr;
    QLabel* mTopSpacer = nullptr;
    QLabel* mUpperSpacer = nullptr;
    QLabel* mLowerSpacer = nullptr;
    QLabel* mButtonFiller = nullptr;
    QLabel* mCheckBoxSpacer = nullptr;
    QLabel* mCheckBoxText = nullptr;
    QPushButton* mPushButtons[3] = {nullptr, nullptr, nullptr};
    QCheckBox* mCheckBox = nullptr;
};

}  // namespace QemGui
