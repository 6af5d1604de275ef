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

// The path as it appears in a log line: its first levels.
QString ShortPathText(const AbstractContainerPath& path)
{
    const int shown = 8;
    QString text;
    for (int i = 0; i < path.Size() && i < shown; ++i)
        text += QLatin1Char('/') + path.LevelText(i);
    if (path.Size() > shown)
        text += QStringLiteral("/...");
    return text;
}

// Every walk holds one frame per level; a path deeper than the limit is
// refused whole before the walk begins.
bool WithinDepthLimit(const AbstractContainerPath& pattern, const char* function, const char* outcome)
{
    if (pattern.Size() <= AbstractContainerNode::MaxPathDepth)
        return true;
    const QString message = QStringLiteral("%1(\"%2\") the path has %3 levels, more than the limit of %4; %5.")
                                .arg(QLatin1String(function), ShortPathText(pattern))
                                .arg(pattern.Size())
                                .arg(AbstractContainerNode::MaxPathDepth)
                                .arg(QLatin1String(outcome));
    Log(LogWarning, 0, "AbstractContainer", message.toUtf8().constData(), __FILE__, __LINE__,
        (QByteArray("QemCore::") + function).constData(), 0);
    return false;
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

// One level of a walk: the node's children that the level reaches, each with
// its index in the paths of the results, and the next one to follow.
struct WalkFrame {
    struct Match {
        AbstractContainerNode* node;
        int index;
    };
    int depth = 0;
    std::vector<Match> matches;
    std::size_t next = 0;
};

// The children of node that level depth of the pattern names, in the order
// Search visits them; nothing is created.
WalkFrame SearchLevel(AbstractContainerNode* node, const AbstractContainerPath& pattern, int depth)
{
    WalkFrame frame;
    frame.depth = depth;
    if (node->ChildCount() == 0 || depth >= pattern.Size())
        return frame;
    const QString text = pattern.LevelText(depth);
    if (text.isEmpty()) {
        return frame;
    } else if (text == AnyLevel) {
        QMap<QString, int> seen;  // children of each name met so far
        for (int i = 0; i < node->ChildCount(); ++i) {
            AbstractContainerNode* child = node->Child(i);
            frame.matches.push_back({child, seen[child->GetName()]++});
        }
    } else if (text.contains(QLatin1Char('['))) {
        const auto level = pattern.Level(depth);
        const QList<AbstractContainerNode*> named = node->GetChildrenNamed(level.first);
        if (level.second >= 0 && level.second < named.size())
            frame.matches.push_back({named.at(level.second), level.second});
    } else {
        const QList<AbstractContainerNode*> named = node->GetChildrenNamed(text);
        for (int i = 0; i < named.size(); ++i)
            frame.matches.push_back({named.at(i), i});
    }
    return frame;
}

// The same for a search with creation: missing children are made when create
// is true, and the matches come in the order of their level texts ("a[10]"
// before "a[2]"). At the last level the first match takes *atom.
WalkFrame FindOrCreateLevel(AbstractContainerNode* node, const AbstractContainerPath& pattern, int depth, bool create,
                            AbstractContainerAtom*& atom)
{
    WalkFrame frame;
    frame.depth = depth;
    const QString text = pattern.LevelText(depth);
    if (text.isEmpty())
        return frame;

    QMap<QString, WalkFrame::Match> matches;
    auto add = [&](const QString& name, int index, AbstractContainerNode* child) {
        matches.insert(IndexedLevel(name, index), WalkFrame::Match{child, index});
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

    if (pattern.IsLast(depth) && atom && !matches.isEmpty()) {
        matches.first().node->TakeAtom(atom);
        atom = nullptr;
    }
    frame.matches.reserve(static_cast<std::size_t>(matches.size()));
    for (auto it = matches.cbegin(); it != matches.cend(); ++it)
        frame.matches.push_back(it.value());
    return frame;
}

// The walk both searches share, depth first with one frame per level and one
// path that holds the levels reached so far (the pattern's own levels from
// the current depth on are read from the pattern, never changed): no level
// copies the path, and no level recurses.
template <typename LevelFunction>
void Walk(AbstractContainerNode* node, const AbstractContainerPath& pattern, int depth, ContainerNodeMap* results,
          LevelFunction level)
{
    if (depth < 0 || depth >= pattern.Size())
        return;
    AbstractContainerPath reached = pattern;
    std::vector<WalkFrame> stack;
    stack.push_back(level(node, depth));
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        if (frame.next >= frame.matches.size()) {
            stack.pop_back();
            continue;
        }
        const WalkFrame::Match match = frame.matches[frame.next++];
        const int at = frame.depth;
        reached.SetLevel(at, match.node->GetName(), match.index);
        if (pattern.IsLast(at)) {
            if (results)
                results->insert(reached.ToString(), match.node);
        } else {
            WalkFrame below = level(match.node, at + 1);  // frame is not used after this
            if (!below.matches.empty())
                stack.push_back(std::move(below));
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

bool Search(AbstractContainerNode* node, const AbstractContainerPath& pattern, int depth, ContainerNodeMap& results)
{
    if (!WithinDepthLimit(pattern, "Search", "nothing was searched"))
        return false;
    if (!node)
        return true;
    Walk(node, pattern, depth, &results,
         [&pattern](AbstractContainerNode* at, int level) { return SearchLevel(at, pattern, level); });
    return true;
}

bool FindOrCreate(AbstractContainerNode* node, const AbstractContainerPath& pattern, int depth,
                  ContainerNodeMap* results, bool create, AbstractContainerAtom*& atom)
{
    if (!node)
        return false;
    if (!WithinDepthLimit(pattern, "FindOrCreate", create ? "nothing was created" : "nothing was searched"))
        return false;
    if (create && !WithinCreateLimit(pattern, depth))
        return false;
    Walk(node, pattern, depth, results, [&](AbstractContainerNode* at, int level) {
        return FindOrCreateLevel(at, pattern, level, create, atom);
    });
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
    if (!Search(root, pattern, 0, found))
        return false;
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
