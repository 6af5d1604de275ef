/*
 * Joins prefix, path parts and leaf name into one list of node ids when constructed; Resolve then
 * walks it from the start node, one child lookup per id.
 */
#include "cms/browser/core/tree/NodePathResolver.h"

#include "cms/browser/core/tree/ContentHelper.h"

namespace cms {

NodePathResolver::NodePathResolver(const Content& start, const QString& prefix, const QString& path,
                                   const QString& leafName)
    : NodePathResolver(start, splitPath(path), leafName)
{
    // The delegated constructor has already added the leaf, so prefix "a", path "b/c" and leaf "d"
    // give a, b, c, d.
    if (!prefix.isEmpty())
        mComponents.prepend(prefix);
}

NodePathResolver::NodePathResolver(const Content& start, const QStringList& components, const QString& leafName)
    : mStart(start), mComponents(components), mLeafName(leafName)
{
    if (!mLeafName.isEmpty())
        mComponents.append(mLeafName);
}

bool NodePathResolver::Resolve()
{
    // With no components the start node itself is the result.
    Content current = mStart;
    for (const QString& component : qAsConst(mComponents)) {
        Content child;
        if (!current.FindChild(component, child)) {
            mDeepest = current;
            return false;
        }
        current = child;
    }
    mResolved = current;
    mDeepest = current;
    return true;
}

}  // namespace cms
