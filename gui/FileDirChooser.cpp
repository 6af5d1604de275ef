/*
 * Joins a line edit and a dialog button into one path field. Typed and chosen text both end up in
 * the line edit, whose signals run TextChanged, and the keyboard focus decides whether a change is
 * reported as finished.
 */
#include "gui/FileDirChooser.h"

#include "gui/WidgetFunctions.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace QemGui {
namespace CustomWidgets {

FileDirChooser::FileDirChooser(const QString& title, int fileMode, QWidget* parent)
    : QWidget(parent), mFileMode(fileMode), mTitle(title)
{
    mLineEdit = new QLineEdit(this);
    mDialogButton = new QPushButton(tr("..."), this);
    mDialogButton->setObjectName(QStringLiteral("ButtonChooseFile"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mLineEdit, 1);
    layout->addWidget(mDialogButton, 0);
    connect(mDialogButton, SIGNAL(clicked()), this, SLOT(DialogButtonClicked()));
    connect(mLineEdit, SIGNAL(textChanged(QString)), this, SLOT(TextChanged()));
    connect(mLineEdit, SIGNAL(editingFinished()), this, SLOT(TextChanged()));
}

QString FileDirChooser::GetText() const
{
    return mLineEdit ? mLineEdit->text() : QString();
}

void FileDirChooser::SetText(const QString& text)
{
    if (mLineEdit)
        mLineEdit->setText(text);
}

void FileDirChooser::DialogButtonClicked()
{
    if (!mLineEdit || !mDialogButton->hasFocus())
        return;
    const QString chosen = OpenFileDialog(mTitle, mFileMode, mLineEdit->text());
    // An empty result keeps the old text, yet ChoiceChanged still follows. A new path set while
    // the line edit lacks focus passes through TextChanged first, so ChoiceFinished comes before
    // ChoiceChanged.
    if (!chosen.isEmpty())
        mLineEdit->setText(chosen);
    emit ChoiceChanged(mLineEdit->text());
}

// Typing happens with the focus in the line edit and stays silent; leaving it emits
// editingFinished once the focus is gone, which reports the text.
void FileDirChooser::TextChanged()
{
    if (mLineEdit && !mLineEdit->hasFocus())
        emit ChoiceFinished(mLineEdit->text());
}

}  // namespace CustomWidgets
}  // namespace QemGui
