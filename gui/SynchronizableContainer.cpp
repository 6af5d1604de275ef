/*
 * Carries values both ways between bound widgets and the atoms of a model. Bind stores the groups
 * and connects their signals; a user's change then runs through Changed and ChangedFrom into
 * SetValue or SetState and ends in the Changed signal. UpdateWidgets goes the other way, with
 * signals blocked so that showing a value does not write it back. One recursive mutex guards the
 * bindings and the match cache, because methods that hold it call each other.
 */
#include "gui/SynchronizableContainer.h"

#include "gui/FileDirChooser.h"
#include "gui/GuiLog.h"

#include "qemcore/AbstractContainerPath.h"
#include "qemcore/ModelInterface.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

namespace QemGui {

SynchronizableContainer::SynchronizableContainer(QemCore::ModelInterface* model, QObject* parent)
    : QObject(parent), mModel(model)
{
}

void SynchronizableContainer::Bind(const QString& name, const QList<QWidget*>& group)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mBindings.insert(name, group);
    // A new name may match atoms whose results are already cached, so the cached lists are
    // dropped.
    mMatchCache.clear();
    for (QWidget* widget : group) {
        // A null entry gets no connection but keeps its place in the stored group, since radio
        // buttons are paired with allowed values by position.
        if (!widget)
            continue;
        if (qobject_cast<QLineEdit*>(widget))
            connect(widget, SIGNAL(editingFinished()), this, SLOT(Changed()));
        else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // activated reports a user's choice, not setCurrentIndex from code. For typed text the
            // emitter is the inner line edit, so the lambda passes the combo box on, which
            // sender() would not give.
            connect(combo, SIGNAL(activated(int)), this, SLOT(Changed()));
            // Typed text counts when the typing ends, reported as the combo box.
            if (combo->isEditable() && combo->lineEdit())
                connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this, combo] { ChangedFrom(combo); });
        } else if (qobject_cast<QSpinBox*>(widget))
            connect(widget, SIGNAL(valueChanged(int)), this, SLOT(Changed()));
        else if (qobject_cast<QCheckBox*>(widget))
            connect(widget, SIGNAL(stateChanged(int)), this, SLOT(Changed()));
        else if (qobject_cast<QRadioButton*>(widget))
            connect(widget, SIGNAL(toggled(bool)), this, SLOT(Changed()));
        else if (qobject_cast<CustomWidgets::FileDirChooser*>(widget))
            connect(widget, SIGNAL(ChoiceChanged(QString)), this, SLOT(Changed()));
        else if (qobject_cast<QAbstractSlider*>(widget))
            connect(widget, SIGNAL(valueChanged(int)), this, SLOT(Changed()));
    }
}

QString SynchronizableContainer::GetBindingName(QWidget* widget)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Names are visited in key order, so a widget bound under several names is reported under the
    // smallest.
    for (auto it = mBindings.constBegin(); it != mBindings.constEnd(); ++it) {
        if (it.value().contains(widget))
            return it.key();
    }
    return QString();
}

QStringList SynchronizableContainer::GetMatchingBindingNames(const QString& atomName)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (atomName.isEmpty())
        return {};
    // An empty result is cached too, so a name without matches is not compared again until the
    // next Bind.
    const auto cached = mMatchCache.constFind(atomName);
    if (cached != mMatchCache.constEnd())
        return cached.value();
    const QemCore::AtomNamePattern atom(atomName);
    QStringList names;
    for (const QString& name : mBindings.uniqueKeys()) {
        if (QemCore::AtomNamePattern(name).Matches(atom, true))
            names.append(name);
    }
    names.removeDuplicates();
    mMatchCache.insert(atomName, names);
    return names;
}

namespace {

// Shows one value in a single bound widget.
void ShowValue(QWidget* widget, const QVariant& value)
{
    // Spin boxes, check boxes and sliders also emit on changes made from code; unblocked, they
    // would start ChangedFrom and write the value back.
    const QSignalBlocker blocker(widget);
    const QString text = value.toString();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // The item that carries the value as user data, else as its text.
        int index = -1;
        // User data goes before text: with an item "Yes" carrying "1", the value "1" selects it.
        // When neither fits, a combo box that is not editable keeps its selection.
        for (int i = 0; i < combo->count() && index < 0; ++i) {
            if (combo->itemData(i).isValid() && combo->itemData(i).toString() == text)
                index = i;
        }
        if (index < 0)
            index = combo->findText(text);
        if (index >= 0)
            combo->setCurrentIndex(index);
        else if (combo->isEditable())
            combo->setEditText(text);
    } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
        spin->setValue(value.toInt());
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        // The text "true" converts to the number 0 and is on through toBool; "0", "false" and
        // empty text are off.
        check->setChecked(value.toInt() != 0 || value.toBool());
    } else if (auto* chooser = qobject_cast<CustomWidgets::FileDirChooser*>(widget)) {
        chooser->SetText(text);
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        slider->setValue(value.toInt());
    }
}

}  // namespace

void SynchronizableContainer::UpdateWidgets(const QString& atomName)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mModel)
        return;
    const QemCore::StandaloneAtom atom = mModel->GetAtom(atomName);
    if (!atom.IsFound())
        return;
    const QList<QVariant> values = mModel->GetState(atomName, QemCore::CurrentState);
    const QList<QVariant> allowed = atom.GetAllowedValues();
    // Several names can match one atom and each name can hold several groups, so one change may
    // reach many widgets.
    for (const QString& key : GetMatchingBindingNames(atomName)) {
        for (const QList<QWidget*>& group : mBindings.values(key)) {
            // Without a value a single widget keeps what it shows, while the radio buttons of a
            // group are all unchecked.
            if (group.size() == 1 && group.front() && !values.isEmpty()) {
                ShowValue(group.front(), values.front());
            } else if (!group.isEmpty() && qobject_cast<QRadioButton*>(group.front())) {
                for (int i = 0; i < group.size(); ++i) {
                    if (auto* radio = qobject_cast<QRadioButton*>(group.at(i))) {
                        const QSignalBlocker blocker(radio);
                        // Exclusive buttons uncheck each other only when one
                        // is checked; the state follows the list exactly.
                        const bool exclusive = radio->autoExclusive();
                        // Qt ignores setChecked(false) on the checked button of an auto-exclusive
                        // set, so exclusivity is off while the state is set.
                        radio->setAutoExclusive(false);
                        // Button i stands for allowed value i: with allowed values A, B, C and the
                        // state B, just the second button is checked. Buttons past the end of the
                        // list are unchecked.
                        radio->setChecked(i < allowed.size() && values.contains(allowed.at(i)));
                        radio->setAutoExclusive(exclusive);
                    }
                }
            }
        }
    }
}

void SynchronizableContainer::WriteVariant(const QString& atomName, const QVariant& value)
{
    if (!mModel) {
        QEMGUI_LOG(QemCore::LogError,
                   QStringLiteral("SynchronizableContainer - no model to write \"%1\" into").arg(atomName));
        return;
    }
    mModel->SetState(atomName, QemCore::CurrentState, value, -1);
}

void SynchronizableContainer::SetValue(const QString& atomName, const QString& value)
{
    // The overloads differ in the type the QVariant holds, so the state is written as text, int or
    // unsigned int, as the caller passed it.
    WriteVariant(atomName, QVariant(value));
}

void SynchronizableContainer::SetValue(const QString& atomName, int value)
{
    WriteVariant(atomName, QVariant(value));
}

void SynchronizableContainer::SetValue(const QString& atomName, unsigned int value)
{
    WriteVariant(atomName, QVariant(value));
}

void SynchronizableContainer::Changed()
{
    // sender() is null outside a signal's call, and ChangedFrom returns on null.
    ChangedFrom(qobject_cast<QWidget*>(sender()));
}

void SynchronizableContainer::ChangedFrom(QWidget* sender)
{
    // The lock is held through the write and the Changed signal; being recursive, it lets a
    // listener on the same thread call UpdateWidgets from there.
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!sender || !mModel)
        return;
    const QString name = GetBindingName(sender);
    const QemCore::StandaloneAtom atom = mModel->GetAtom(name);
    if (!atom.IsFound())
        return;
    const QStringList keys = GetMatchingBindingNames(name);
    const QString key = keys.isEmpty() ? QString() : keys.front();
    const QList<QVariant> allowed = atom.GetAllowedValues();

    bool written = false;
    // values() returns a copy of the groups, so a Bind reached from within a write does not
    // disturb this loop.
    for (const QList<QWidget*>& group : mBindings.values(key)) {
        if (group.size() == 1 && group.front() == sender) {
            if (auto* edit = qobject_cast<QLineEdit*>(sender)) {
                SetValue(name, edit->text());
            } else if (auto* label = qobject_cast<QLabel*>(sender)) {
                SetValue(name, label->text());
            } else if (auto* combo = qobject_cast<QComboBox*>(sender)) {
                // Reverses ShowValue: the first item with the current text gives its user data, so
                // "Yes" carrying "1" is written as "1", whether picked or typed.
                QString text = combo->currentText();
                for (int i = 0; i < combo->count(); ++i) {
                    if (combo->itemText(i) == text) {
                        // An item without user data keeps its text.
                        const QVariant data = combo->itemData(i);
                        if (data.isValid())
                            text = data.toString();
                        break;
                    }
                }
                // Typed text outside the allowed values is cut to the atom's length: with a limit
                // of 4, "abcdef" becomes "abcd". A negative limit cuts nothing.
                if (combo->isEditable() && !allowed.isEmpty() && !allowed.contains(QVariant(text))) {
                    const int maxLength = atom.GetMaxLength();
                    if (maxLength >= 0 && maxLength < text.size())
                        text.truncate(maxLength);
                }
                SetValue(name, text);
            } else if (auto* spin = qobject_cast<QSpinBox*>(sender)) {
                SetValue(name, spin->value());
            } else if (auto* check = qobject_cast<QCheckBox*>(sender)) {
                // A partially checked box counts as 0. The unsigned literals pick the unsigned int
                // overload.
                SetValue(name, check->checkState() == Qt::Checked ? 1u : 0u);
            } else if (auto* chooser = qobject_cast<CustomWidgets::FileDirChooser*>(sender)) {
                SetValue(name, chooser->GetText());
            } else if (auto* slider = qobject_cast<QAbstractSlider*>(sender)) {
                SetValue(name, slider->value());
            } else {
                continue;
            }
            written = true;
        } else if (!group.isEmpty() && qobject_cast<QRadioButton*>(group.front())) {
            // The whole group is read again, not just the button that changed, so the new list
            // follows the order of the allowed values. With no button checked, an empty list is
            // written.
            QList<QVariant> values;
            for (int i = 0; i < group.size(); ++i) {
                auto* radio = qobject_cast<QRadioButton*>(group.at(i));
                if (radio && radio->isChecked() && i < allowed.size())
                    values.append(allowed.at(i));
            }
            mModel->SetState(name, QemCore::CurrentState, values);
            written = true;
        }
    }
    // One signal goes out per change, however many groups were written.
    if (written)
        emit Changed(name);
}

}  // namespace QemGui
