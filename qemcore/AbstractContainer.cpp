/*
 * Keeps a tree of named nodes whose atoms hold the values, and reads or changes them through path
 * patterns. Patterns are resolved to a map from name to node, with results kept in mLookupCache.
 * These maps hold plain node pointers, so code that removes or replaces nodes has to call
 * TreeChanged, or later lookups would return dead ones. Writing runs through hooks and listeners
 * that may change the tree themselves, on the same thread and under the same recursive mutex. For
 * that reason loops compare mShapeVersion and check a node again before using it.
 */
#include "qemcore/AbstractContainer.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/ContainerAtom.h"

namespace QemCore {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

const QString PostSetEvent = QStringLiteral("PostSet");

void Message(int level, int line, const char* function, const QString& text)
{
    // The UTF-8 buffer is a temporary that lives until Log returns, so the pointer is good only
    // during this call. The line number comes from the macro and is therefore the caller's.
    Log(level, 0, "AbstractContainer", text.toUtf8().constData(), __FILE__, line, function, 0);
}

#define CONTAINER_MESSAGE(level, operation, text) \
    Message((level), __LINE__, "QemCore::AbstractContainer::" operation, (text))

// The answer of a failed GetState: one empty text and not an empty list, so the first element can
// be read without a check.
QList<QVariant> EmptyTextList()
{
    return {QVariant(QString(""))};
}

// Compares addresses only and never reads through node, so it may be asked about a node that has
// been deleted. It walks the whole tree in the worst case.
bool IsInTree(const AbstractContainerNode* root, const AbstractContainerNode* node)
{
    if (root == node)
        return true;
    for (int i = 0; i < root->ChildCount(); ++i) {
        if (IsInTree(root->Child(i), node))
            return true;
    }
    return false;
}

}  // namespace

AbstractContainer::AbstractContainer() : mRoot(std::make_unique<AbstractContainerNode>(QString())) {}

AbstractContainer::~AbstractContainer()
{
    Lock lock(mMutex);
    // Listeners are released while the tree still stands. The lock ends with this body, before the
    // mutex member is destroyed.
    ReleaseListeners();
    mRoot.reset();
    mLookupCache.clear();
}

// To be called after nodes or atoms were removed or replaced. Clearing the cache drops the stale
// pointers, and the new version tells loops that are still running to check their nodes again.
void AbstractContainer::TreeChanged()
{
    mLookupCache.clear();
    ++mShapeVersion;
}

void AbstractContainer::Lookup(const QString& pattern, ContainerNodeMap& results)
{
    Lock lock(mMutex);
    const auto cached = mLookupCache.constFind(pattern);
    if (cached != mLookupCache.constEnd()) {
        // Replaces what the caller had in results. The caller gets its own map, so clearing the
        // cache later does not disturb it.
        results = cached.value();
        return;
    }
    // Search adds to the map, so leftovers of the caller must go first. A valid pattern without a
    // match is cached as empty, which is why creating nodes has to clear the cache too.
    results.clear();
    // A refused pattern (logged) is not kept: it would hold its text only to
    // find nothing again.
    if (Search(mRoot.get(), AbstractContainerPath(pattern), 0, results))
        mLookupCache.insert(pattern, results);
}

// An empty pattern stands for the whole tree here and bypasses the cache. Callers that use Lookup
// directly do not get this meaning.
ContainerNodeMap AbstractContainer::Matches(const QString& pattern)
{
    ContainerNodeMap results;
    if (pattern.isEmpty())
        ListAll(mRoot.get(), AbstractContainerPath(), results);
    else
        Lookup(pattern, results);
    return results;
}

void AbstractContainer::ForEachMatch(const ContainerNodeMap& matches,
                                     const std::function<bool(const QString&, AbstractContainerNode*)>& visit)
{
    // Taken once before the loop: after the first change each later node is checked against the
    // tree, at the price of a walk per node. Null nodes are passed on, so visit has to handle
    // them.
    const std::uint64_t version = mShapeVersion;
    for (auto it = matches.cbegin(); it != matches.cend(); ++it) {
        AbstractContainerNode* node = it.value();
        // A hook or listener removed nodes meanwhile: skip those gone.
        if (node && mShapeVersion != version && !IsInTree(mRoot.get(), node))
            continue;
        if (!visit(it.key(), node))
            return;
    }
}

// The type of the first value written decides the atom's class: 42 gives a numeric atom, 2.5 a
// real one. Other types, and the 0 used for an empty list, give the plain base atom.
std::unique_ptr<AbstractContainerAtom> AbstractContainer::CreateAtom(int type)
{
    switch (type) {
    case QMetaType::Bool:
        return std::make_unique<AbstractContainerAtomBoolean>(this);
    case QMetaType::Int:
    case QMetaType::UInt:
        return std::make_unique<AbstractContainerAtomNumeric>(this);
    case QMetaType::Double:
        return std::make_unique<AbstractContainerAtomReal>(this);
    case QMetaType::QString:
        return std::make_unique<AbstractContainerAtomTextual>(this);
    default:
        return std::make_unique<AbstractContainerAtom>(this);
    }
}

StandaloneAtom AbstractContainer::GetAtom(const QString& path)
{
    Lock lock(mMutex);
    ContainerNodeMap matches;
    Lookup(path, matches);
    if (matches.isEmpty()) {
        CONTAINER_MESSAGE(LogWarning, "GetAtom",
                          QStringLiteral("GetAtom(\"%1\") could not create standalone atom (atom could not be found).")
                              .arg(path));
        return StandaloneAtom(nullptr);
    }
    // A pattern with several matches yields the first in key order.
    const AbstractContainerNode* node = matches.first();
    if (!node) {
        CONTAINER_MESSAGE(LogWarning, "GetAtom",
                          QStringLiteral("GetAtom(\"%1\") could not create standalone atom (atom could be found but "
                                         "is not in model (weird)).")
                              .arg(path));
        return StandaloneAtom(nullptr);
    }
    // A node without an atom is no error here: the result then wraps a null pointer, without a
    // message.
    return StandaloneAtom(node->GetAtom());
}

QList<QVariant> AbstractContainer::GetState(const QString& path, int state)
{
    Lock lock(mMutex);
    ContainerNodeMap matches;
    Lookup(path, matches);
    if (matches.isEmpty()) {
        CONTAINER_MESSAGE(LogWarning, "GetState",
                          QStringLiteral("GetState(\"%1\", %2) could not create standalone atom (atom could not be "
                                         "found).")
                              .arg(path, StateToString(state)));
        return EmptyTextList();
    }
    const AbstractContainerNode* node = matches.first();
    if (!node || !node->GetAtom()) {
        CONTAINER_MESSAGE(LogWarning, "GetState",
                          QStringLiteral("GetState(\"%1\", %2) could not create standalone atom (atom could be found "
                                         "but is not in model (weird)).")
                              .arg(path, StateToString(state)));
        return EmptyTextList();
    }
    return node->GetAtom()->GetState(state);
}

void AbstractContainer::GetAtoms(const QString& pattern, QList<StandaloneAtom>& atoms)
{
    Lock lock(mMutex);
    const ContainerNodeMap matches = Matches(pattern);
    for (const AbstractContainerNode* node : matches) {
        // Appends to the caller's list without clearing it. Nodes that have no atom are included
        // and give a wrapper around null.
        if (node)
            atoms.append(StandaloneAtom(node->GetAtom()));
    }
}

QStringList AbstractContainer::GetAtomNames(const QString& pattern)
{
    Lock lock(mMutex);
    return Matches(pattern).keys();
}

bool AbstractContainer::SetState(const QString& path, int state, const QList<QVariant>& values)
{
    // For a path that does not exist yet this logs a warning and gives the single empty text as
    // the old value. No lock is held here: GetState and InternalSetState each take it, and
    // PreSetState runs between them.
    const QList<QVariant> old = GetState(path, state);
    QList<QVariant> proposed = values;
    PreSetState(path, proposed, old);
    return InternalSetState(path, state, proposed, QVariant(), -1, false);
}

bool AbstractContainer::SetState(const QString& path, int state, const QVariant& value, int index)
{
    const QList<QVariant> old = GetState(path, state);
    QList<QVariant> proposed{value};
    PreSetState(path, proposed, old);
    // The hook may have changed the list. Should it be empty now, value(0) gives an invalid
    // QVariant, where first() would not be allowed.
    return InternalSetState(path, state, QList<QVariant>(), proposed.value(0), index, true);
}

// Serves both SetState forms: single selects value and index, otherwise values is used. Nodes
// missing on the path are created first, then each match is asked for permission, checked against
// its constraints, stored and reported. One refusal makes the result false but does not stop the
// others, so with three matches and the second refused, the first and third are still written.
bool AbstractContainer::InternalSetState(const QString& path, int state, const QList<QVariant>& values,
                                         const QVariant& value, int index, bool single)
{
    if (path.isEmpty())
        return false;
    Lock lock(mMutex);
    ContainerNodeMap reached;
    const bool withinLimits = CreatePath(mRoot.get(), AbstractContainerPath(path), reached);
    // Cleared before the early return: an empty result cached for this pattern would otherwise
    // hide nodes that CreatePath has just added.
    mLookupCache.clear();
    if (!withinLimits)
        return false;  // FindOrCreate has logged why
    const QString valueText = single ? value.toString() : QString();
    const int indexShown = single ? index : -1;
    if (reached.isEmpty()) {
        CONTAINER_MESSAGE(LogWarning, "InternalSetState",
                          QStringLiteral("SetState(\"%1\", \"%2\", %3) could not find atom with that name.")
                              .arg(path, valueText)
                              .arg(indexShown));
        return false;
    }

    // One list for both forms, so that the hook and the constraint check see them alike.
    const QList<QVariant> candidate = single ? QList<QVariant>{value} : values;
    bool result = true;
    ForEachMatch(reached, [&](const QString& key, AbstractContainerNode* node) {
        if (!node) {
            result = false;
            return true;
        }
        AbstractContainerAtom* atom = node->GetAtom();
        // The old values are those of CurrentState, whatever state is being written. A node
        // without an atom reports an empty list.
        const QList<QVariant> old = atom ? atom->GetState(CurrentState) : QList<QVariant>();
        std::uint64_t version = mShapeVersion;
        if (!AllowSetState(path, candidate, old)) {
            // Views show the unchanged values again.
            NotifyListeners(PostSetEvent, QVariant(key), old);
            result = false;
            return true;
        }
        // The hook may have changed the tree: go on only with what is there.
        if (mShapeVersion != version && (!IsInTree(mRoot.get(), node) || node->GetAtom() != atom)) {
            result = false;
            return true;
        }
        // A new atom stays here until the values have passed, so a refused value leaves the node
        // without one.
        std::unique_ptr<AbstractContainerAtom> made;
        if (!atom) {
            const int type = single ? value.userType() : (values.isEmpty() ? 0 : values.front().userType());
            made = CreateAtom(type);
        }
        // A value the atom's constraints refuse leaves the atom as it was,
        // instead of vanishing from the list and taking the old value with it.
        const AbstractContainerAtom& judge = atom ? *atom : *made;
        // The whole list is checked before anything is stored, so one bad value among several
        // changes nothing.
        for (const QVariant& given : candidate) {
            if (judge.Accepts(given))
                continue;
            CONTAINER_MESSAGE(LogWarning, "InternalSetState",
                              QStringLiteral("SetState(\"%1\", \"%2\", %3) the value is refused by the atom's "
                                             "constraints.")
                                  .arg(path, given.toString())
                                  .arg(indexShown));
            if (atom)
                NotifyListeners(PostSetEvent, QVariant(key), old);
            result = false;
            return true;
        }
        if (made) {
            // The pointer is fetched before release() empties made. From the next line on the node
            // owns the atom.
            atom = made.get();
            node->TakeAtom(made.release());
        }
        // Read again, because storing calls listeners that can change the tree just as the hook
        // above can.
        version = mShapeVersion;
        const bool stored = single ? atom->SetStateValue(state, value, index) : atom->SetState(state, values);
        // The store has already run by now, so an earlier failure cannot skip it through the
        // short-circuit.
        result = result && stored;
        // The atom's listeners may have replaced or removed it.
        if (mShapeVersion != version && (!IsInTree(mRoot.get(), node) || node->GetAtom() != atom))
            return true;
        // Receives the matched node's own name, while AllowSetState was given the path as the
        // caller wrote it.
        PostSetState(key, old, atom->GetState(CurrentState));
        return true;
    });
    return result;
}

// Takes over the atom in each outcome: it ends up in the tree or is deleted here. After a false
// result the caller must not touch the pointer again.
bool AbstractContainer::SetAtom(const QString& path, AbstractContainerAtom* atom)
{
    Lock lock(mMutex);
    if (!mRoot) {
        CONTAINER_MESSAGE(LogWarning, "SetAtom",
                          QStringLiteral("SetAtom(%1) could not set atom (invalid internal data (weird)).")
                              .arg(reinterpret_cast<quintptr>(atom)));
        delete atom;
        return false;
    }
    if (!atom) {
        CONTAINER_MESSAGE(LogWarning, "SetAtom", QStringLiteral("SetAtom(0) could not set atom (invalid pointer)."));
        return false;
    }
    std::unique_ptr<AbstractContainerAtom> owned(atom);
    QList<QVariant> current = atom->GetState(CurrentState);
    // The hook is shown the atom's own values as the old ones, not those of an atom it may
    // replace. What the hook makes of them is stored before the atom enters the tree.
    const QList<QVariant> old = current;
    PreSetState(path, current, old);
    atom->SetState(CurrentState, current);

    const AbstractContainerPath parsed(path);
    // Ownership passes through this pointer: it is null after PlaceAtom once a node has taken the
    // atom, and still set when none has.
    AbstractContainerAtom* placing = owned.release();
    const bool walked = parsed.Size() > 0 && PlaceAtom(mRoot.get(), parsed, placing);
    TreeChanged();  // nodes may have been made, an old atom replaced
    if (placing) {
        // Not placed (an empty path, a "*" level that reached no node, or a
        // refused index): the model does not keep the atom.
        delete placing;
        if (walked || parsed.Size() == 0)
            CONTAINER_MESSAGE(LogWarning, "SetAtom",
                              QStringLiteral("SetAtom(\"%1\") could not set atom (no node at that path).").arg(path));
        return false;
    }
    const QList<QVariant> values = atom->GetState(CurrentState);
    PostSetState(path, values, values);
    return true;
}

QVariant AbstractContainer::GetAtomParameter(int parameter, const QString& path, const QVariant& defaultValue)
{
    Lock lock(mMutex);
    ContainerNodeMap matches;
    Lookup(path, matches);
    const QString parameterText = ParameterToString(parameter);
    if (matches.isEmpty()) {
        CONTAINER_MESSAGE(LogWarning, "GetAtomParameter",
                          QStringLiteral("GetAtomParameter(%1, \"%2\") could not find atom with that name (unknown or "
                                         "empty name).")
                              .arg(parameterText, path));
        // Without a match the answer is an empty text and not defaultValue. The default comes back
        // only when nodes match but none has an atom.
        return QVariant(QString(""));
    }
    if (matches.size() > 1) {
        CONTAINER_MESSAGE(LogInfo, "GetAtomParameter",
                          QStringLiteral("GetAtomParameter(%1, \"%2\") more than one atom match (is this intended?).")
                              .arg(parameterText, path));
    }
    QVariant result = defaultValue;
    // Each atom overwrites the result, so the last match in key order wins: with matches "A" and
    // "B" the value is that of "B".
    for (auto it = matches.cbegin(); it != matches.cend(); ++it) {
        const AbstractContainerAtom* atom = it.value() ? it.value()->GetAtom() : nullptr;
        if (atom)
            result = parameter == ParameterName ? QVariant(it.key()) : atom->GetParameter(parameter);
    }
    return result;
}

bool AbstractContainer::SetAtomParameter(int parameter, const QString& path, const QVariant& value)
{
    if (parameter == ParameterName) {
        CONTAINER_MESSAGE(LogWarning, "SetAtomParameter",
                          QStringLiteral("SetAtomParameter(%1, \"%2\") the name of an atom cannot be set.")
                              .arg(ParameterToString(parameter), path));
        return false;
    }
    Lock lock(mMutex);
    const ContainerNodeMap matches = Matches(path);
    if (matches.isEmpty()) {
        CONTAINER_MESSAGE(LogWarning, "SetAtomParameter",
                          QStringLiteral("SetAtomParameter(%1, \"%2\") could not find atom with that name.")
                              .arg(ParameterToString(parameter), path));
        return false;
    }
    bool result = true;
    ForEachMatch(matches, [&](const QString&, AbstractContainerNode* node) {
        AbstractContainerAtom* atom = node ? node->GetAtom() : nullptr;
        // Returning false ends the loop at the first failure. With three matches and the second
        // refusing, the first keeps its new value and the third is never asked.
        result = atom && atom->SetParameter(parameter, value);
        return result;
    });
    return result;
}

bool AbstractContainer::PerformAtomsAction(int action, const QString& path)
{
    Lock lock(mMutex);
    const ContainerNodeMap matches = Matches(path);
    if (matches.isEmpty()) {
        CONTAINER_MESSAGE(LogWarning, "PerformAtomsAction",
                          QStringLiteral("PerformAtomsAction(%1, \"%2\") could not find atom with that name.")
                              .arg(ActionToString(action), path));
        return false;
    }
    // The range check lets the switch below treat its default branch as the last action. It comes
    // after the search, so a path without matches is logged even for an unknown action.
    if (action < ActionReset || action > ActionSaveCurrentStateAsUndoState)
        return false;
    ForEachMatch(matches, [&](const QString&, AbstractContainerNode* node) {
        AbstractContainerAtom* atom = node ? node->GetAtom() : nullptr;
        // A node without an atom is passed over and does not make the call fail.
        if (!atom)
            return true;
        switch (action) {
        case ActionReset:
            atom->Reset();
            break;
        case ActionUndo:
            atom->Undo();
            break;
        case ActionAuto:
            atom->Auto();
            break;
        default:
            atom->SaveCurrentStateAsUndoState();
            break;
        }
        return true;
    });
    return true;
}

bool AbstractContainer::RemoveAtoms(const QString& pattern)
{
    Lock lock(mMutex);
    DeleteMatches(mRoot.get(), AbstractContainerPath(pattern));
    // Must follow the deletion, as cached maps may still point to the deleted nodes. The result is
    // true even when nothing matched.
    TreeChanged();
    return true;
}

void AbstractContainer::Clear()
{
    Lock lock(mMutex);
    // The old tree goes with its root, and an empty one takes its place, so mRoot stays usable.
    // Listeners are not touched.
    mRoot = std::make_unique<AbstractContainerNode>(QString());
    TreeChanged();
}

QString AbstractContainer::GetAtomName(const AbstractContainerAtom* atom)
{
    Lock lock(mMutex);
    // The atom is read here, so it must still exist. One that its node no longer holds has no
    // name.
    if (!atom || !atom->GetNode() || atom->GetNode()->GetAtom() != atom)
        return QString();
    const AbstractContainerNode* top = atom->GetNode();
    while (top->GetParent())
        top = top->GetParent();
    // The topmost node tells whose tree this is: an atom of another container gives an empty text.
    if (top != mRoot.get())
        return QString();
    return atom->GetNode()->GetPath().ToString();
}

QString AbstractContainer::Dump()
{
    Lock lock(mMutex);
    // The namespace is needed, because inside the class the plain name finds this method and not
    // the free function.
    return QemCore::Dump(mRoot.get(), 0);
}

}  // namespace QemCore
