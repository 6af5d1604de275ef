/*
 * Shows a modal message with up to three buttons and returns the code of the one pressed. The
 * constructor reduces the button arguments to plain codes, builds the rows from them and then
 * fills in text and icon. exec() first looks in two process-wide stores for an answer to the same
 * title and text, and shows the dialog only when there is none. Clicks and matching keys end in
 * ButtonClicked(), whose done() emits finished(); in a check-box mode that signal runs the slot
 * that fills a store for the next exec().
 */
#include "gui/Messagebox.h"

#include "gui/BaseStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPair>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

namespace QemGui {

namespace {

// Title and text of a box, compared as a pair: two different messages never
// share a stored answer.
using MessageKey = QPair<QString, QString>;

// Both stores live until the process ends. The key holds the displayed title and text, so a text
// with a changing part, such as a file name, counts as a new message each time.
QSet<MessageKey>& SuppressedMessages()
{
    static QSet<MessageKey> store;
    return store;
}

QHash<MessageKey, int>& RememberedButtons()
{
    static QHash<MessageKey, int> store;
    return store;
}

// Indexed by button code, so the order is fixed. QT_TRANSLATE_NOOP only marks the text for
// translation; tr() looks it up when a button is built.
const char* const ButtonCaptions[] = {
    nullptr,
    QT_TRANSLATE_NOOP("QemGui::Messagebox", "&OK"),
    QT_TRANSLATE_NOOP("QemGui::Messagebox", "&Cancel"),
    QT_TRANSLATE_NOOP("QemGui::Messagebox", "&Yes"),
    QT_TRANSLATE_NOOP("QemGui::Messagebox", "&No"),
    QT_TRANSLATE_NOOP("QemGui::Messagebox", "&Abort"),
    QT_TRANSLATE_NOOP("QemGui::Messagebox", "&Retry"),
    QT_TRANSLATE_NOOP("QemGui::Messagebox", "&Ignore"),
    QT_TRANSLATE_NOOP("QemGui::Messagebox", "Yes to &All"),
    QT_TRANSLATE_NOOP("QemGui::Messagebox", "Save"),
    QT_TRANSLATE_NOOP("QemGui::Messagebox", "Overwrite"),
    QT_TRANSLATE_NOOP("QemGui::Messagebox", "Connect"),
    QT_TRANSLATE_NOOP("QemGui::Messagebox", "N&o to All"),
};
// Index of the last caption: 13 entries, 0 to 12. A new caption has to raise it, or its code is
// turned into Ok.
constexpr int LastButtonCode = 12;
constexpr int AnimateClickMs = 100;
constexpr int MinimumWidth = 365;

}  // namespace

const char* Messagebox::ButtonCaption(int code)
{
    if (code <= 0 || code > LastButtonCode)
        return "";
    return ButtonCaptions[code];
}

Messagebox::Messagebox(const QString& title, const QString& text, int icon, int button0, int button1, int button2,
                       QWidget* parent, Qt::WindowFlags flags, int checkBoxMode)
    : QDialog(parent, flags | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      mButtons{button0, button1, button2},
      mCheckBoxMode(checkBoxMode)
{
    // The order matters: BuildLayout() reads the reduced codes and creates the labels that
    // SetText() and SetIcon() write to.
    NormaliseButtons();
    BuildLayout();
    setWindowTitle(title);
    SetText(text);
    SetIcon(icon);
}

Messagebox::~Messagebox()
{
    // Pairs with setOverrideCursor() in BuildLayout(). Qt stacks override cursors, so a missing
    // restore would leave the arrow on top for the whole application.
    QApplication::restoreOverrideCursor();
}

void Messagebox::NormaliseButtons()
{
    // Tests the raw arguments, flags included. A gap discards all three, and the loop then turns
    // slot 0 into Ok: (Yes, 0, No) becomes a single OK button.
    if ((mButtons[2] && !mButtons[1]) || (mButtons[1] && !mButtons[0])) {
        qWarning("QEMMessageBox: Inconsistent button parameters");
        mButtons[0] = mButtons[1] = mButtons[2] = 0;
    }
    for (int i = 0; i < 3; ++i) {
        int code = mButtons[i];
        if (code & Default) {
            if (mDefaultIndex == -1)
                mDefaultIndex = i;
            else
                qWarning("QEMMessageBox: There can be at most one default button");
        }
        if (code & Escape) {
            if (mEscapeIndex == -1)
                mEscapeIndex = i;
            else
                qWarning("QEMMessageBox: There can be at most one escape button");
        }
        code &= ButtonMask;
        if (code > LastButtonCode) {
            qWarning("QEMMessageBox: Invalid button specifier");
            code = Ok;
        } else if (code != 0 && i > 0 && mButtons[i - 1] == 0) {
            // Reached when the slot before held flags but no button: (Yes, Default, No) passes the
            // gap test above, then slot 1 is masked to 0 and No is dropped.
            qWarning("QEMMessageBox: Inconsistent button parameters; button %d defined but not button %d", i + 1, i);
            code = 0;
        } else if (code == 0 && i == 0) {
            code = Ok;
        }
        mButtons[i] = code;
        if (code != 0)
            ++mButtonCount;
    }
}

// Returns the frame and hands its layout back through row. The frame paints the Base colour
// against the Window colour of the dialog.
QFrame* Messagebox::MakeRowFrame(QHBoxLayout*& row)
{
    auto* frame = new QFrame(this);
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Base);
    frame->setContentsMargins(BaseStyle::GetMetric(8), 0, BaseStyle::GetMetric(9), 0);
    row = new QHBoxLayout(frame);
    row->setSpacing(BaseStyle::GetMetric(4));
    row->setContentsMargins(0, 0, 0, 0);
    return frame;
}

QLabel* Messagebox::MakeSpacer(int height)
{
    auto* label = new QLabel(this);
    label->setFixedHeight(height);
    return label;
}

void Messagebox::BuildLayout()
{
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    mMainLayout = new QVBoxLayout(this);
    mMainLayout->setSpacing(0);
    mMainLayout->setContentsMargins(0, 0, 0, 0);

    mContentFrame = MakeRowFrame(mContentRow);
    mButtonFrame = MakeRowFrame(mButtonRow);
    mButtonFrame->setFixedHeight(BaseStyle::GetMetric(3));
    mButtonFiller = MakeSpacer(BaseStyle::GetMetric(3));
    mButtonRow->addWidget(mButtonFiller);

    mTopSpacer = MakeSpacer(BaseStyle::GetMetric(6));
    mUpperSpacer = MakeSpacer(BaseStyle::GetMetric(7));
    mLowerSpacer = MakeSpacer(BaseStyle::GetMetric(7));

    mMainLayout->addWidget(mTopSpacer);
    mMainLayout->addWidget(mContentFrame);
    mMainLayout->addWidget(mUpperSpacer);
    if (mCheckBoxMode == DontShowAgain || mCheckBoxMode == RememberButton) {
        mCheckBoxFrame = MakeRowFrame(mCheckBoxRow);
        mCheckBoxFrame->setFixedHeight(BaseStyle::GetMetric(3));
        mCheckBox = new QCheckBox(mCheckBoxFrame);
        mCheckBox->setChecked(false);
        mCheckBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        mCheckBoxText = new QLabel(mCheckBoxMode == DontShowAgain ? tr("Don't show this message again!")
                                                                  : tr("Remember the clicked button!"),
                                   mCheckBoxFrame);
        mCheckBoxText->setFixedHeight(BaseStyle::GetMetric(3));
        mCheckBoxText->setAlignment(Qt::AlignLeft);
        mCheckBoxRow->addWidget(mCheckBox);
        mCheckBoxRow->addWidget(mCheckBoxText);
        mCheckBoxSpacer = MakeSpacer(BaseStyle::GetMetric(3));
        mMainLayout->addWidget(mCheckBoxFrame);
        mMainLayout->addWidget(mCheckBoxSpacer);
    }
    mMainLayout->addWidget(mButtonFrame);
    mMainLayout->addWidget(mLowerSpacer);

    mIconLabel = new QLabel(mContentFrame);
    mIconLabel->setObjectName(QStringLiteral("qem_msgbox_icon_label"));
    mIconLabel->setPixmap(QPixmap());
    mIconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mIconLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mTextLabel = new QLabel(mContentFrame);
    mTextLabel->setObjectName(QStringLiteral("qem_msgbox_label"));
    mTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mContentRow->addWidget(mIconLabel);
    mContentRow->addWidget(mTextLabel);

    for (int i = 0; i < mButtonCount; ++i) {
        const char* caption = ButtonCaption(mButtons[i]);
        const QString translated = tr(caption);
        auto* button = new QPushButton(translated, mButtonFrame);
        // The untranslated caption, so the name is the same in every language.
        button->setObjectName(QString::fromLatin1(caption));
        button->setFixedSize(BaseStyle::GetMetric(10), BaseStyle::GetMetric(3));
        // "&Yes" gives Alt+Y, which keyPressEvent() compares against; "Save" has no mnemonic and
        // gets an empty shortcut.
        button->setShortcut(QKeySequence::mnemonic(translated));
        mButtonRow->addWidget(button);
        if (i == mDefaultIndex) {
            button->setDefault(true);
            button->setFocus();
        }
        // Lets Enter press whichever button has the focus, not just the default one.
        button->setAutoDefault(true);
        button->setFocusPolicy(Qt::StrongFocus);
        connect(button, SIGNAL(clicked()), this, SLOT(ButtonClicked()));
        mPushButtons[i] = button;
    }

    // Tab visits the buttons by slot, then the check box, although the check box stands above
    // them.
    QWidget* last = nullptr;
    for (QPushButton* button : mPushButtons) {
        if (!button)
            continue;
        if (last)
            setTabOrder(last, button);
        last = button;
    }
    if (last && mCheckBox)
        setTabOrder(last, mCheckBox);
    if (mCheckBoxMode == DontShowAgain)
        connect(this, SIGNAL(finished(int)), this, SLOT(SaveCheckBoxState(int)));
    else if (mCheckBoxMode == RememberButton)
        connect(this, SIGNAL(finished(int)), this, SLOT(SaveRememberState(int)));
}

void Messagebox::SetText(const QString& text)
{
    mTextLabel->setText(text);
    const Qt::TextFormat format = mTextLabel->textFormat();
    // Plain text keeps its own line breaks and widens the box; only rich text is wrapped.
    mTextLabel->setWordWrap(format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text)));
}

void Messagebox::SetIcon(int kind)
{
    QPixmap pixmap;
    if (kind == IconWindow) {
        pixmap = windowIcon().pixmap(32, 32, QIcon::Normal, QIcon::Off);
    } else if (kind >= IconInformation && kind <= IconQuestion) {
        // Ordered like the icon constants from IconInformation to IconQuestion, since kind -
        // IconInformation is the index.
        static const QStyle::StandardPixmap standard[] = {QStyle::SP_MessageBoxInformation,
                                                          QStyle::SP_MessageBoxWarning,
                                                          QStyle::SP_MessageBoxCritical,
                                                          QStyle::SP_MessageBoxQuestion};
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        pixmap = style()->standardIcon(standard[kind - IconInformation], nullptr, this).pixmap(size, size);
    }
    if (pixmap.width() > 0 && pixmap.height() > 0)
        mIconLabel->setPixmap(pixmap);
    mIcon = kind;
}

// Adds up the heights of the content, check-box and button rows and takes the widest row as the
// width. The labels are fitted to their contents first because their sizes are read right after.
QSize Messagebox::sizeHint() const
{
    const_cast<Messagebox*>(this)->ensurePolished();
    const int m3 = BaseStyle::GetMetric(3);
    const int m4 = BaseStyle::GetMetric(4);
    const int m8 = BaseStyle::GetMetric(8);
    const int m9 = BaseStyle::GetMetric(9);
    const int m10 = BaseStyle::GetMetric(10);
    int width = 0;
    int height = 25;

    mTextLabel->adjustSize();
    mIconLabel->adjustSize();
    int rowWidth = mTextLabel->width() + m8 + m9;
    int rowHeight = mTextLabel->height();
    const QPixmap icon = mIconLabel->pixmap(Qt::ReturnByValue);
    if (icon.width() > 0 && icon.height() > 0) {
        rowWidth += m4 + mIconLabel->width();
        rowHeight = qMax(rowHeight, mIconLabel->height());
    }
    height += rowHeight;
    width = qMax(width, rowWidth);

    rowWidth = 0;
    rowHeight = 0;
    if (mCheckBox && mCheckBoxText) {
        mCheckBox->adjustSize();
        mCheckBoxText->adjustSize();
        rowWidth = m8 + m9 + mCheckBox->width() + m4 + mCheckBoxText->width();
        rowHeight = 30;
    }
    height += rowHeight;
    width = qMax(width, rowWidth);

    rowWidth = m4 * (mButtonCount - 1) + m10 * mButtonCount + m9 + m8;
    height += m3;
    width = qMax(width, rowWidth);

    // The screen limit comes last and wins: 300 becomes 365, 2500 on a 1920-wide screen becomes
    // 1920, and on a 320-wide screen the result is 320.
    width = qMax(width, MinimumWidth);
    QScreen* screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        width = qMin(width, screen->geometry().width());
    return QSize(width, height);
}

int Messagebox::Information(QWidget* parent, const QString& title, const QString& text, int button0, int button1,
                            int button2, int checkBoxMode)
{
    // The box lives on the stack: exec() returns after the user's answer, or at once with a stored
    // one, and the destructor then restores the cursor. Warning() and Critical() differ only in
    // the icon.
    Messagebox box(title, text, IconInformation, button0, button1, button2, parent,
                   Qt::MSWindowsFixedSizeDialogHint, checkBoxMode);
    return box.exec();
}

int Messagebox::Warning(QWidget* parent, const QString& title, const QString& text, int button0, int button1,
                        int button2, int checkBoxMode)
{
    Messagebox box(title, text, IconWarning, button0, button1, button2, parent, Qt::MSWindowsFixedSizeDialogHint,
                   checkBoxMode);
    return box.exec();
}

int Messagebox::Critical(QWidget* parent, const QString& title, const QString& text, int button0, int button1,
                         int button2, int checkBoxMode)
{
    Messagebox box(title, text, IconCritical, button0, button1, button2, parent, Qt::MSWindowsFixedSizeDialogHint,
                   checkBoxMode);
    return box.exec();
}

void Messagebox::ButtonClicked()
{
    int result = 0;
    for (int i = 0; i < 3; ++i) {
        if (mPushButtons[i] && sender() == mPushButtons[i])
            result = mButtons[i];
    }
    // Sets the result that exec() returns and emits finished(), so the check box is saved before
    // exec() returns.
    done(result);
}

int Messagebox::exec()
{
    // Built from the same two values as in the save slots; a title or text changed while the box
    // is open would be stored under another key.
    const MessageKey key(windowTitle(), mTextLabel->text());
    // The check-box mode isn't part of the key, so a box without a check box is answered too. The
    // answer is Ok whatever buttons the box has.
    if (SuppressedMessages().contains(key))
        return Ok;
    const auto remembered = RememberedButtons().constFind(key);
    if (remembered != RememberedButtons().constEnd())
        return remembered.value();
    return QDialog::exec();
}

void Messagebox::SaveCheckBoxState(int)
{
    if (mCheckBox && mCheckBox->isChecked())
        SuppressedMessages().insert(MessageKey(windowTitle(), mTextLabel->text()));
}

void Messagebox::SaveRememberState(int result)
{
    if (mCheckBox && mCheckBox->isChecked())
        RememberedButtons().insert(MessageKey(windowTitle(), mTextLabel->text()), result);
}

void Messagebox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // With an escape button, Escape acts as a click on it and yields its code; otherwise
        // QDialog rejects the box.
        if (mEscapeIndex >= 0 && mPushButtons[mEscapeIndex]) {
            mPushButtons[mEscapeIndex]->animateClick(AnimateClickMs);
            event->accept();
            return;
        }
    } else {
        // Alt is added to the key, so a plain Y presses "&Yes" as Alt+Y does. The first matching
        // slot wins where two captions share a letter, as "&Abort" and "Yes to &All" do.
        const QKeySequence withAlt(int(Qt::ALT) | event->key());
        for (QPushButton* button : mPushButtons) {
            if (button && !button->shortcut().isEmpty() && button->shortcut() == withAlt) {
                button->animateClick(AnimateClickMs);
                event->accept();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

void Messagebox::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    // QDialog::closeEvent() has just rejected the dialog with result 0, so the escape button's
    // code must be set after it to be what exec() returns.
    if (mEscapeIndex >= 0 && mPushButtons[mEscapeIndex])
        setResult(mButtons[mEscapeIndex]);
}

void Messagebox::showEvent(QShowEvent* event)
{
    // Tells assistive software such as screen readers that an alert has appeared.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    QDialog::showEvent(event);
}

void Messagebox::changeEvent(QEvent* event)
{
    // Standard icons come from the style, so a new style needs the picture fetched again.
    if (event->type() == QEvent::StyleChange && mIcon != NoIcon)
        SetIcon(mIcon);
    QDialog::changeEvent(event);
}

}  // namespace QemGui
