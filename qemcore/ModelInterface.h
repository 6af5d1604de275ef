// QemCore::ModelInterface: the abstract parameter container model, a
// hierarchical store of named parameters ("atoms") addressed by paths and
// patterns (AbstractContainerPath.h). Readers get detached copies of atoms;
// writers set state lists or single values, change constraints and run
// actions. QemCore::AbstractContainer (AbstractContainer.h) is the one
// implementation; widgets bind to any model through this interface.
//
// ModelListener: told after every change of an atom ("PostSet"), with the
// model locked, in the thread that made the change.
#pragma once

#include "qemcore/ContainerAtom.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>

namespace QemCore {

class ModelInterface;

// A listener of a model. Its event filter picks the events it is told about:
// "PostSet" (every change) or "PostSet:" followed by a path pattern (changes
// of matching atoms only, AbstractContainerPath::Matches with strict
// indexes); any other text receives nothing. A listener whose properties
// hold the key "model" belongs to the model it is registered with, which
// deletes it when the model goes.
class ModelListener {
public:
    explicit ModelListener(const QString& eventFilter = QStringLiteral("PostSet"));
    ModelListener(const ModelListener&) = delete;
    ModelListener& operator=(const ModelListener&) = delete;
    virtual ~ModelListener();

    // atomName: the canonical path of the changed atom; newValues: its
    // current state after the change.
    virtual void ModelChanged(ModelInterface* model, const QString& atomName, const QList<QVariant>& oldValues,
                              const QList<QVariant>& newValues) = 0;

    QString GetEventFilter() const;
    void SetEventFilter(const QString& filter);
    bool HasProperty(const QString& key) const;
    QVariant GetProperty(const QString& key) const;
    void SetProperty(const QString& key, const QVariant& value);
    void ClearProperties();

private:
    QString mEventFilter;
    QMap<QString, QVariant> mProperties;
    mutable std::mutex mMutex;  // guards mEventFilter and mProperties
};

class ModelInterface {
public:
    ModelInterface() = default;
    ModelInterface(const ModelInterface&) = delete;
    ModelInterface& operator=(const ModelInterface&) = delete;
    virtual ~ModelInterface() = default;

    // True when some atom matches the pattern.
    virtual bool HasAtom(const QString& pattern);
    // Copy of a state list of the first matching atom.
    virtual QList<QVariant> GetState(const QString& path, int state) = 0;
    // Replaces a state list of every matching atom.
    virtual bool SetState(const QString& path, int state, const QList<QVariant>& values) = 0;
    // Sets one value of a state list of every matching atom; index -1
    // replaces the whole list by the one value.
    virtual bool SetState(const QString& path, int state, const QVariant& value, int index) = 0;
    virtual void PreSetState(const QString& path, QList<QVariant>& newValues, const QList<QVariant>& oldValues);
    virtual bool AllowSetState(const QString& path, const QList<QVariant>& newValues,
                               const QList<QVariant>& oldValues);
    virtual void PostSetState(const QString& path, const QList<QVariant>& oldValues,
                              const QList<QVariant>& newValues);
    virtual QString Dump() = 0;
    // Copy of the first matching atom; not found when nothing matches.
    virtual StandaloneAtom GetAtom(const QString& path) = 0;
    virtual void GetAtoms(const QString& pattern, QList<StandaloneAtom>& atoms) = 0;
    virtual int CountAtoms(const QString& pattern);
    virtual QStringList GetAtomNames(const QString& pattern) = 0;
    virtual bool RemoveAtoms(const QString& pattern) = 0;
    virtual void Clear() = 0;
    // Canonical path of an atom in the tree; empty when it is not there.
    virtual QString GetAtomName(const AbstractContainerAtom* atom) = 0;
    virtual QVariant GetAtomParameter(int parameter, const QString& path, const QVariant& defaultValue) = 0;
    virtual bool SetAtomParameter(int parameter, const QString& path, const QVariant& value) = 0;
    virtual bool PerformAtomsAction(int action, const QString& path) = 0;
    // Places the atom at the path; the model takes it when it is placed.
    virtual bool SetAtom(const QString& path, AbstractContainerAtom* atom) = 0;

    // The first of GetAtomNames(pattern), or empty.
    QString GetFirstAtomName(const QString& pattern);

    // Registers a listener the caller keeps (unless it holds the property
    // "model"); a listener registered twice is told once.
    void AddListener(ModelListener* listener);
    // Registers a listener that the model owns: it gets the property "model"
    // and is deleted with the model.
    void AddListener(std::unique_ptr<ModelListener> listener);
    // Unregisters a listener; the model deletes it when it holds "model".
    // From the return on the listener is not called again.
    void RemoveListener(ModelListener* listener);

    // Tells the listeners whose filter wants the event about a change of the
    // atom whose canonical path is argument; the new values are its current
    // state. Atoms call it after their changes.
    void NotifyListeners(const QString& event, const QVariant& argument, const QList<QVariant>& oldValues);

protected:
    // Deletes the listeners holding "model" (after clearing their
    // properties) and empties the list; the implementation's destructor
    // calls it, with the lock held.
    void ReleaseListeners();

    std::recursive_mutex mMutex;
    QList<ModelListener*> mListeners;
};

}  // namespace QemCore
