// QemCore::ModelInterface: the abstract parameter container model, a
// hierarchical store of named parameters ("atoms") addressed by paths and
// patterns (AbstractContainerPath.h). Readers get detached copies of atoms;
// writers set state lists or single values, change constraints and run
// actions. The one implementation comes with the model's own library; widgets
// bind to any model through this interface.
#pragma once

#include "qemcore/ContainerAtom.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <mutex>

namespace QemCore {

class ModelListener;

// Actions of PerformAtomsAction.
enum AtomAction : int { ActionReset = 0, ActionUndo = 1, ActionAuto = 2, ActionSaveCurrentStateAsUndoState = 3 };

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

protected:
    std::recursive_mutex mMutex;
    QList<ModelListener*> mListeners;
};

}  // namespace QemCore
