/*
 * Builds the small dialogs in their constructors and ends them with a result code. The item list
 * dialog makes one button per requested flag and returns that flag through done(), while the
 * others use the standard accept and reject of a button box. The JPEG 2000 dialog also reads a
 * switch from its model and enables its spin boxes to match, once when built and again after a
 * reset.
 */
#include "gui/SmallDialogs.h"

#include "qemcore/ModelInterface.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace QemGui {

// ---------------------------------------------------------------------------

namespace {

// Marks the texts for translation but returns them untranslated: the constructor passes them to
// tr() for display, and ButtonName uses them as they are. The context string has to match the
// class name for tr() to find them. A combination such as 3 is not a single code and gives an
// empty text.
const char* ButtonText(int code)
{
    switch (code) {
    case FailedItemsDialog::Ok:
        return QT_TRANSLATE_NOOP("QemGui::FailedItemsDialog", "OK");
    case FailedItemsDialog::Cancel:
        return QT_TRANSLATE_NOOP("QemGui::FailedItemsDialog", "Cancel");
    case FailedItemsDialog::Yes:
        return QT_TRANSLATE_NOOP("QemGui::FailedItemsDialog", "Yes");
    case FailedItemsDialog::No:
        return QT_TRANSLATE_NOOP("QemGui::FailedItemsDialog", "No");
    default:
        return "";
    }
}

}  // namespace

QString FailedItemsDialog::ButtonName(int code)
{
    return QString::fromLatin1(ButtonText(code));
}

FailedItemsDialog::FailedItemsDialog(const QString& title, const QString& text, const QStringList& items,
                                     int buttons, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* list = new QListWidget(this);
    list->addItems(items);
    layout->addWidget(list);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // This list fixes the button order. With buttons = 5, OK and Yes appear, and clicking Yes ends
    // the dialog with 4.
    for (int code : {Ok, Cancel, Yes, No}) {
        if (!(buttons & code))
            continue;
        auto* button = new QPushButton(tr(ButtonText(code)), this);
        // The object name stays untranslated, so a button can be found by name in any language.
        button->setObjectName(ButtonName(code));
        connect(button, SIGNAL(clicked()), this, SLOT(ButtonClicked()));
        // Pairs the button with its code, which ButtonClicked looks up by sender.
        mButtons.append({code, button});
        row->addWidget(button);
    }
    layout->addLayout(row);
}

void FailedItemsDialog::ButtonClicked()
{
    for (const auto& entry : mButtons) {
        if (entry.second == sender()) {
            // The code becomes the result of exec(). Cancel therefore returns 2, whereas closing
            // the dialog with Escape returns QDialog::Rejected, which is 0.
            done(entry.first);
            return;
        }
    }
    done(Ok);
}

// ---------------------------------------------------------------------------

const char* const JPEG2000CompressionSettingsDialog::ComponentwiseRateControlAtom =
    "/EnableDCIExportModeComponentwiseRateControl";

// Keeps the model pointer without taking ownership. The model may be null; the componentwise
// settings then stay disabled.
JPEG2000CompressionSettingsDialog::JPEG2000CompressionSettingsDialog(QemCore::ModelInterface* model,
                                                                     QWidget* parent)
    : QDialog(parent), mModel(model)
{
    setWindowTitle(tr("JPEG 2000 compression settings"));
    auto* form = new QFormLayout;
    static const char* const components[] = {QT_TR_NOOP("Y"), QT_TR_NOOP("Cb"), QT_TR_NOOP("Cr")};
    for (int i = 0; i < 3; ++i) {
        // The maximum comes before the minimum for each component, so the list holds Y at 0 and 1,
        // Cb at 2 and 3, Cr at 4 and 5.
        for (const char* limit : {QT_TR_NOOP("Maximum size of component %1"), QT_TR_NOOP("Minimum size of component %1")}) {
            auto* spin = new QSpinBox(this);
            spin->setRange(0, 0x7fffffff);
            // The size is read before the append, so it equals the index the spin box is about to
            // get.
            spin->setObjectName(QStringLiteral("ComponentwiseSetting%1").arg(mComponentwiseWidgets.size()));
            form->addRow(tr(limit).arg(tr(components[i])), spin);
            mComponentwiseWidgets.append(spin);
        }
    }
    auto* reset = new QPushButton(tr("Reset"), this);
    reset->setObjectName(QStringLiteral("ButtonResetSettings"));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The reset role triggers neither accepted() nor rejected(), so the dialog stays open after a
    // reset.
    box->addButton(reset, QDialogButtonBox::ResetRole);
    connect(reset, SIGNAL(clicked()), this, SLOT(ResetSettingsButtonClicked()));
    connect(box, SIGNAL(accepted()), this, SLOT(accept()));
    connect(box, SIGNAL(rejected()), this, SLOT(reject()));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);
    // Needs the spin boxes to be in the list already, so it comes after the loop.
    SettingChanged();
}

void JPEG2000CompressionSettingsDialog::ResetSettingsButtonClicked()
{
    // Action 1 on every atom: the settings go back to their saved state.
    if (mModel)
        mModel->PerformAtomsAction(QemCore::ActionUndo, QString());
    // The reset can change the switch itself, so the enabled state is read again.
    SettingChanged();
}

void JPEG2000CompressionSettingsDialog::reject()
{
    QDialog::reject();
}

void JPEG2000CompressionSettingsDialog::SettingChanged()
{
    bool enabled = false;
    if (mModel) {
        const QList<QVariant> state = mModel->GetState(QString::fromLatin1(ComponentwiseRateControlAtom), 0);
        // An empty state counts as off, and the test keeps front() from being called on an empty
        // list.
        enabled = !state.isEmpty() && state.front().toBool();
    }
    for (QWidget* widget : mComponentwiseWidgets)
        widget->setEnabled(enabled);
}

// ---------------------------------------------------------------------------

LineEditDialog::LineEditDialog(QWidget* parent) : QDialog(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLineEdit(this));
    // OK and Cancel give the usual Accepted and Rejected results, unlike the button codes of
    // FailedItemsDialog.
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, SIGNAL(accepted()), this, SLOT(accept()));
    connect(box, SIGNAL(rejected()), this, SLOT(reject()));
    layout->addWidget(box);
}

TapeFormatDialog::TapeFormatDialog(QWidget* parent) : QDialog(parent)
{
    auto* layout = new QVBoxLayout(this);
    // The dialog is the parent and deletes the widget with itself.
    layout->addWidget(new TapeFormatWidget(this));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, SIGNAL(accepted()), this, SLOT(accept()));
    connect(box, SIGNAL(rejected()), this, SLOT(reject()));
    layout->addWidget(box);
}

}  // namespace QemGui
