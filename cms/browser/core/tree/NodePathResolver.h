// Finding a node of the content tree from what a peer's answer names: a
// slash-separated path of node ids walked down from a start node.
#pragma once

#include "cms/browser/core/tree/DataNode.h"

#include <QString>
#include <QStringList>

namespace cms {

class NodePathResolver {
public:
    // components: prefix (when not empty), the parts of path (splitPath),
    // leafName (when not empty).
    NodePathResolver(const Content& start, const QString& prefix, const QString& path, const QString& leafName);
    // components: the list, then leafName (when not empty).
    NodePathResolver(const Content& start, const QStringList& components, const QString& leafName);

    // Follows the components child by child (FindChild). True: the node
    // found is GetResolved() and GetDeepest(). False: GetDeepest() is the
    // last node reached and GetResolved() keeps its value.
    bool Resolve();

    const Content& GetResolved() const { return mResolved; }
    const Content& GetDeepest() const { return mDeepest; }
    const QStringList& GetComponents() const { return mComponents; }

private:
    Content mStart;
    Content mResolved;
    Content mDeepest;
    QStringList mComponents;
    QString mLeafName;
};

}  // namespace cms
