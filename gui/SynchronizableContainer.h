// QemGui::SynchronizableContainer: binds Qt input widgets to the atoms of a
// parameter container model. Widgets are bound in groups under a binding
// name (an atom name or pattern); when a bound widget changes, its value is
// written into the model's atom of that name. A group of one widget carries
// one value; a group of radio buttons carries the list of the atom's
// allowed values whose buttons are checked. The widgets follow the model's
// changes of their atoms through UpdateWidgets.
#pragma once

#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>

namespace QemCore {
class ModelInterface;
}

namespace QemGui {

class SynchronizableContainer : public QObject {
    Q_OBJECT
public:
    explicit SynchronizableContainer(QemCore::ModelInterface* model, QObject* parent = nullptr);

    // Binds a group of widgets under a binding name and connects their
    // change signals (line edits, combo boxes, spin boxes, check boxes,
    // radio buttons, sliders, file choosers).
    void Bind(const QString& name, const QList<QWidget*>& group);

    // The binding name of a widget; empty when it is bound under none.
    QString GetBindingName(QWidget* widget);
    // The binding names whose patterns match an atom name.
    QStringList GetMatchingBindingNames(const QString& atomName);

    // Shows the current state of the model's atom in every widget bound
    // under a binding name that matches it, without their change signals
    // (nothing is written back). The owner calls it when the model reports
    // a change of the atom.
    void UpdateWidgets(const QString& atomName);

    // Single-value writes into the model's current state.
    void SetValue(const QString& atomName, const QString& value);
    void SetValue(const QString& atomName, int value);
    void SetValue(const QString& atomName, unsigned int value);

signals:
    // The atom of that name was written from a widget.
    void Changed(QString atomName);

private slots:
    // A bound widget changed.
    void Changed();

private:
    // Writes the value of a changed bound widget.
    void ChangedFrom(QWidget* sender);
    void WriteVariant(const QString& atomName, const QVariant& value);

    QemCore::ModelInterface* mModel = nullptr;
    QMultiMap<QString, QList<QWidget*>> mBindings;
    QMap<QString, QStringList> mMatchCache;
    std::recursive_mutex mLock;
};

}  // namespace QemGui
