#include "qemcore/AbstractContainerNode.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/ContainerAtom.h"

namespace QemCore {

namespace {

const QString AnyLevel = QStringLiteral("*");

QString IndexedLevel(const QString& name, int index)
{
    return QStringLiteral("%1[%2]").arg(name).arg(index);
}

// A search with creation walks every level; an explicit index above the
// limit would make that many siblings, so the whole path is refused first.
bool WithinCreateLimit(const AbstractContainerPath& pattern, int depth)
{
    for (int i = depth; i < pattern.Size(); ++i) {
        const QString text = pattern.LevelText(i);
        if (!text.contains(QLatin1Char('[')))
            continue;
        const int index = pattern.Level(i).second;
        if (index > AbstractContainerNode::MaxCreatedIndex) {
            const QString message = QStringLiteral("FindOrCreate(\"%1\") index %2 is above the limit of %3; nothing "
                                                   "was created.")
                                        .arg(pattern.ToString())
                                        .arg(index)
                                        .arg(AbstractContainerNode::MaxCreatedIndex);
            Log(LogWarning, 0, "AbstractContainer", message.toUtf8().constData(), __FILE__, __LINE__,
                "QemCore::FindOrCreate", 0);
            return false;
        }
    }
    return true;
}

void FindOrCreateLevel(AbstractContainerNode* node, const AbstractContainerPath& pattern, int depth,
                       ContainerNodeMap* results, bool create, AbstractContainerAtom*& atom)
{
    const QString text = pattern.LevelText(depth);
    if (text.isEmpty())
        return;
    const bool last = pattern.IsLast(depth);

    // Matches keyed by their plain level text: "a[10]" sorts before "a[2]".
    struct Match {
        AbstractContainerNode* node;
        int index;
    };
    QMap<QString, Match> matches;
    auto add = [&](const QString& name, int index, AbstractContainerNode* child) {
        matches.insert(IndexedLevel(name, index), Match{child, index});
    };
    if (text == AnyLevel) {
        QMap<QString, int> seen;
        for (int i = 0; i < node->ChildCount(); ++i) {
            AbstractContainerNode* child = node->Child(i);
            add(child->GetName(), seen[child->GetName()]++, child);
        }
    } else if (text.contains(QLatin1Char('['))) {
        const auto level = pattern.Level(depth);
        const QString& name = level.first;
        const int index = level.second;
        if (index >= 0) {
            int count = node->GetChildrenNamed(name).size();
            if (create && index >= count) {
                for (; count <= index; ++count)
                    node->AddChild(std::make_unique<AbstractContainerNode>(name));
            }
            const QList<AbstractContainerNode*> named = node->GetChildrenNamed(name);
            if (index < named.size())
                add(name, index, named.at(index));
        }
    } else {
        const QList<AbstractContainerNode*> named = node->GetChildrenNamed(text);
        if (create && named.isEmpty()) {
            auto child = std::make_unique<AbstractContainerNode>(text);
            AbstractContainerNode* made = child.get();
            node->AddChild(std::move(child));
            add(text, 0, made);
        } else {
            for (int i = 0; i < named.size(); ++i)
                add(text, i, named.at(i));
        }
    }

    if (last && atom && !matches.isEmpty()) {
        matches.first().node->TakeAtom(atom);
        atom = nullptr;
    }
    for (auto it = matches.cbegin(); it != matches.cend(); ++it) {
        AbstractContainerPath reached = pattern;
        reached.SetLevel(depth, it.value().node->GetName(), it.value().index);
        if (last) {
            if (results)
                results->insert(reached.ToString(), it.value().node);
        } else {
            FindOrCreateLevel(it.value().node, reached, depth + 1, results, create, atom);
        }
    }
}

}  // namespace

AbstractContainerNode::AbstractContainerNode(const QString& name) : mName(name) {}

AbstractContainerNode::~AbstractContainerNode()
{
    mAtom.reset();
    while (!mChildren.empty())
        mChildren.erase(mChildren.begin());
}

AbstractContainerNode* AbstractContainerNode::Child(int position) const
{
    if (position < 0 || position >= ChildCount())
        return nullptr;
    return mChildren[static_cast<std::size_t>(position)].get();
}

void AbstractContainerNode::TakeAtom(AbstractContainerAtom* atom)
{
    if (atom == mAtom.get())
        return;
    mAtom.reset(atom);
    if (atom)
        atom->mNode = this;
}

bool AbstractContainerNode::AddChild(std::unique_ptr<AbstractContainerNode> child)
{
    if (!child)
        return false;
    child->mParent = this;
    AbstractContainerNode* added = child.get();
    mChildren.push_back(std::move(child));
    // Appending keeps every other name's list as it was: the same result as
    // a rebuild from mChildren, without walking every child.
    mChildrenByName[added->mName].append(added);
    return true;
}

bool AbstractContainerNode::RemoveChild(int position)
{
    if (position < 0 || position >= ChildCount())
        return true;
    AbstractContainerNode* removed = mChildren[static_cast<std::size_t>(position)].get();
    // Only the list of the removed child's name changes: the same result as
    // a rebuild from mChildren.
    const auto named = mChildrenByName.find(removed->mName);
    if (named != mChildrenByName.end()) {
        named->removeOne(removed);
        if (named->isEmpty())
            mChildrenByName.erase(named);
    }
    mChildren.erase(mChildren.begin() + position);
    return true;
}

QStringList AbstractContainerNode::GetChildNames() const
{
    QStringList names;
    for (const auto& child : mChildren) {
        if (!names.contains(child->mName))
            names.append(child->mName);
    }
    return names;
}

QList<AbstractContainerNode*> AbstractContainerNode::GetChildrenNamed(const QString& name) const
{
    return mChildrenByName.value(name);
}

int AbstractContainerNode::IndexAmongNamesakes() const
{
    if (!mParent)
        return -1;
    return mParent->mChildrenByName.value(mName).indexOf(const_cast<AbstractContainerNode*>(this));
}

AbstractContainerPath AbstractContainerNode::GetPath() const
{
    AbstractContainerPath path;
    for (const AbstractContainerNode* node = this; node->mParent; node = node->mParent)
        path.PrependLevel(node->mName, node->IndexAmongNamesakes());
    return path;
}

void Search(AbstractContainerNode* node, const AbstractContainerPath& pattern, int depth, ContainerNodeMap& results)
{
    if (!node || node->ChildCount() == 0 || depth >= pattern.Size())
        return;
    const QString text = pattern.LevelText(depth);
    QList<AbstractContainerNode*> candidates;
    int explicitIndex = -1;
    if (text.isEmpty()) {
        return;
    } else if (text == AnyLevel) {
        for (int i = 0; i < node->ChildCount(); ++i)
            candidates.append(node->Child(i));
    } else if (text.contains(QLatin1Char('['))) {
        const auto level = pattern.Level(depth);
        const QList<AbstractContainerNode*> named = node->GetChildrenNamed(level.first);
        if (level.second < 0 || level.second >= named.size())
            return;
        candidates.append(named.at(level.second));
        explicitIndex = level.second;
    } else {
        candidates = node->GetChildrenNamed(text);
    }

    QMap<QString, int> seen;  // candidates of each name met so far
    const bool last = pattern.IsLast(depth);
    for (AbstractContainerNode* candidate : candidates) {
        const int index = explicitIndex >= 0 ? explicitIndex : seen[candidate->GetName()]++;
        AbstractContainerPath reached = pattern;
        reached.SetLevel(depth, candidate->GetName(), index);
        if (last)
            results.insert(reached.ToString(), candidate);
        else
            Search(candidate, reached, depth + 1, results);
    }
}

bool FindOrCreate(AbstractContainerNode* node, const AbstractContainerPath& pattern, int depth,
                  ContainerNodeMap* results, bool create, AbstractContainerAtom*& atom)
{
    if (!node)
        return false;
    if (create && !WithinCreateLimit(pattern, depth))
        return false;
    FindOrCreateLevel(node, pattern, depth, results, create, atom);
    return true;
}

bool PlaceAtom(AbstractContainerNode* root, const AbstractContainerPath& path, AbstractContainerAtom*& atom)
{
    if (path.Size() == 0)
        return false;
    return FindOrCreate(root, path, 0, nullptr, true, atom);
}

bool CreatePath(AbstractContainerNode* root, const AbstractContainerPath& path, ContainerNodeMap& results)
{
    AbstractContainerAtom* none = nullptr;
    return FindOrCreate(root, path, 0, &results, true, none);
}

void ListAll(AbstractContainerNode* node, const AbstractContainerPath& path, ContainerNodeMap& results)
{
    if (!node)
        return;
    if (path.Size() > 0)
        results.insert(path.ToString(), node);
    for (const QString& name : node->GetChildNames()) {
        const QList<AbstractContainerNode*> named = node->GetChildrenNamed(name);
        for (int j = 0; j < named.size(); ++j) {
            AbstractContainerPath below = path;
            below.AppendLevel(name, named.size() == 1 ? -1 : j);
            ListAll(named.at(j), below, results);
        }
    }
}

bool DeleteNode(AbstractContainerNode*& node)
{
    if (!node)
        return false;
    AbstractContainerNode* parent = node->GetParent();
    int position = -1;
    if (parent) {
        for (int i = 0; i < parent->ChildCount(); ++i) {
            if (parent->Child(i) == node) {
                position = i;
                break;
            }
        }
    }
    if (position >= 0)
        parent->RemoveChild(position);
    else
        delete node;
    node = nullptr;
    return true;
}

bool DeleteMatches(AbstractContainerNode* root, const AbstractContainerPath& pattern)
{
    ContainerNodeMap found;
    Search(root, pattern, 0, found);
    bool result = true;
    for (auto it = found.begin(); it != found.end() && result; ++it) {
        AbstractContainerNode* node = it.value();
        result = DeleteNode(node);
    }
    return result;
}

QString Dump(const AbstractContainerNode* node, int indentation)
{
    QString text;
    if (!node)
        return text;
    for (int i = 0; i < node->ChildCount(); ++i) {
        const AbstractContainerNode* child = node->Child(i);
        text += QString(indentation, QLatin1Char('\t')) + child->GetName() + QLatin1Char('[') +
                QString::number(child->IndexAmongNamesakes()) + QLatin1Char(']');
        if (const AbstractContainerAtom* atom = child->GetAtom())
            text += QStringLiteral(" = ") + atom->GetState(CurrentState).front().toString();
        text += QLatin1Char('\n');
        text += Dump(child, indentation + 1);
    }
    return text;
}

}  // namespace QemCore
