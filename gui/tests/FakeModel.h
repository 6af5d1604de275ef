// A parameter container model for the widget tests: atoms by exact name,
// and a record of every write and action.
#pragma once

#include "qemcore/ModelInterface.h"

#include <QMap>

namespace guitest {

// Reads come from atoms, which a test fills through AddAtom. Neither SetState form applies its
// values: it appends to writes and returns true, so GetState still gives the seeded state after a
// write.
class FakeModel : public QemCore::ModelInterface {
public:
    struct Write {
        QString name;
        int state;
        QList<QVariant> values;  // the list form, or the one value
        int index;               // -2 for the list form
    };

    QemCore::AbstractContainerAtom& AddAtom(const QString& name)
    {
        // The first use of a name inserts a default-constructed atom; a repeated name returns the
        // existing one.
        return atoms[name];
    }

    QList<QVariant> GetState(const QString& path, int state) override
    {
        // The contains test keeps a read of an unknown path from inserting an atom through
        // operator[].
        return atoms.contains(path) ? atoms[path].GetState(state) : QList<QVariant>();
    }
    bool SetState(const QString& path, int state, const QList<QVariant>& values) override
    {
        writes.append({path, state, values, -2});
        return true;
    }
    bool SetState(const QString& path, int state, const QVariant& value, int index) override
    {
        writes.append({path, state, {value}, index});
        return true;
    }
    QString Dump() override { return QString(); }
    QemCore::StandaloneAtom GetAtom(const QString& path) override
    {
        const auto it = atoms.constFind(path);
        // An unknown path gives a StandaloneAtom built from a null pointer.
        return QemCore::StandaloneAtom(it == atoms.constEnd() ? nullptr : &it.value());
    }
    void GetAtoms(const QString&, QList<QemCore::StandaloneAtom>&) override {}
    QStringList GetAtomNames(const QString& pattern) override
    {
        // The pattern is compared as a plain name, so a wildcard matches nothing unless an atom
        // bears that very text.
        return atoms.contains(pattern) ? QStringList(pattern) : QStringList();
    }
    bool RemoveAtoms(const QString&) override { return true; }
    void Clear() override { atoms.clear(); }
    QString GetAtomName(const QemCore::AbstractContainerAtom*) override { return QString(); }
    QVariant GetAtomParameter(int, const QString&, const QVariant& value) override { return value; }
    bool SetAtomParameter(int, const QString&, const QVariant&) override { return false; }
    bool PerformAtomsAction(int action, const QString& path) override
    {
        actions.append({action, path});
        return true;
    }
    bool SetAtom(const QString&, QemCore::AbstractContainerAtom* atom) override
    {
        // Ownership passes to this call even though it reports failure, so the caller must not
        // touch the atom afterwards.
        delete atom;
        return false;
    }

    QMap<QString, QemCore::AbstractContainerAtom> atoms;
    QList<Write> writes;
    QList<QPair<int, QString>> actions;
};

}  // namespace guitest
