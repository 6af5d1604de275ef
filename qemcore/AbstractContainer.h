// QemCore::AbstractContainer: the parameter container model, a thread-safe
// tree of atoms addressed by paths and patterns. Every operation holds the
// model's recursive lock for its whole run (atoms, hooks and listeners call
// back into the model from inside it). Pattern searches are cached per
// pattern text until the tree changes.
//
// Failures are a false, empty-text or default result plus one QemCore::Log
// message (module "AbstractContainer", level 2); nothing throws. A value that
// the atom's constraints refuse leaves the atom unchanged.
#pragma once

#include "qemcore/AbstractContainerNode.h"
#include "qemcore/ModelInterface.h"

#include <QMap>

#include <cstdint>
#include <functional>
#include <memory>

namespace QemCore {

class AbstractContainer : public ModelInterface {
public:
    AbstractContainer();
    // Deletes the listeners the model owns (property "model"), then the tree.
    ~AbstractContainer() override;

    QList<QVariant> GetState(const QString& path, int state) override;
    bool SetState(const QString& path, int state, const QList<QVariant>& values) override;
    bool SetState(const QString& path, int state, const QVariant& value, int index) override;
    QString Dump() override;
    StandaloneAtom GetAtom(const QString& path) override;
    void GetAtoms(const QString& pattern, QList<StandaloneAtom>& atoms) override;
    QStringList GetAtomNames(const QString& pattern) override;
    bool RemoveAtoms(const QString& pattern) override;
    void Clear() override;
    QString GetAtomName(const AbstractContainerAtom* atom) override;
    QVariant GetAtomParameter(int parameter, const QString& path, const QVariant& defaultValue) override;
    bool SetAtomParameter(int parameter, const QString& path, const QVariant& value) override;
    bool PerformAtomsAction(int action, const QString& path) override;
    // The model takes the atom when it places it and frees it otherwise; false
    // when nothing was placed.
    bool SetAtom(const QString& path, AbstractContainerAtom* atom) override;

    // The cached pattern search: canonical path to node, in path order.
    void Lookup(const QString& pattern, ContainerNodeMap& results);

    // A new atom bound to this model for a variant type number: bool,
    // int/unsigned int, double and string make the typed kinds, any other
    // type the plain atom.
    std::unique_ptr<AbstractContainerAtom> CreateAtom(int type);

protected:
    bool InternalSetState(const QString& path, int state, const QList<QVariant>& values, const QVariant& value,
                          int index, bool single);

private:
    // The matches of a lookup, or the full listing for an empty pattern.
    ContainerNodeMap Matches(const QString& pattern);
    // Calls visit for each entry in order while it returns true. When a
    // callback changed the tree's shape, later keys are searched again, so
    // no deleted node is visited.
    void ForEachMatch(const ContainerNodeMap& matches,
                      const std::function<bool(const QString& key, AbstractContainerNode* node)>& visit);
    void TreeChanged();

    std::unique_ptr<AbstractContainerNode> mRoot;
    QMap<QString, ContainerNodeMap> mLookupCache;
    // Counts deletions of nodes and atoms, for ForEachMatch.
    std::uint64_t mShapeVersion = 0;
};

}  // namespace QemCore
