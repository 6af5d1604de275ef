/*
 * Manages the listeners of a model and tells those whose filter fits about an event on an atom. A
 * listener handed over as a unique_ptr is marked with a property, and RemoveListener and
 * ReleaseListeners delete only marked ones; a plain pointer remains its owner's concern. The
 * model's recursive mutex guards the list, while each listener's own mutex guards its filter and
 * properties.
 */
#include "qemcore/ModelInterface.h"

#include "qemcore/AbstractContainerPath.h"

namespace QemCore {

namespace {

// Its presence in a listener's properties, not its value, marks the listener as owned by the
// model.
const QString ModelKey = QStringLiteral("model");

}  // namespace

ModelListener::ModelListener(const QString& eventFilter) : mEventFilter(eventFilter) {}

ModelListener::~ModelListener() = default;

QString ModelListener::GetEventFilter() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEventFilter;
}

void ModelListener::SetEventFilter(const QString& filter)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mEventFilter = filter;
}

bool ModelListener::HasProperty(const QString& key) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mProperties.contains(key);
}

QVariant ModelListener::GetProperty(const QString& key) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A missing key gives an invalid QVariant.
    return mProperties.value(key);
}

void ModelListener::SetProperty(const QString& key, const QVariant& value)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mProperties.insert(key, value);
}

void ModelListener::ClearProperties()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mProperties.clear();
}

bool ModelInterface::HasAtom(const QString& pattern)
{
    return !GetFirstAtomName(pattern).isEmpty();
}

void ModelInterface::PreSetState(const QString&, QList<QVariant>&, const QList<QVariant>&) {}

bool ModelInterface::AllowSetState(const QString&, const QList<QVariant>&, const QList<QVariant>&)
{
    return true;
}

void ModelInterface::PostSetState(const QString&, const QList<QVariant>&, const QList<QVariant>&) {}

int ModelInterface::CountAtoms(const QString& pattern)
{
    // Counting fetches all matching atoms into a list, so its cost grows with the matches.
    QList<StandaloneAtom> atoms;
    GetAtoms(pattern, atoms);
    return atoms.size();
}

QString ModelInterface::GetFirstAtomName(const QString& pattern)
{
    const QStringList names = GetAtomNames(pattern);
    return names.isEmpty() ? QString() : names.front();
}

void ModelInterface::AddListener(ModelListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // A second registration of the same listener is ignored, so it is told once per event.
    if (listener && !mListeners.contains(listener))
        mListeners.append(listener);
}

void ModelInterface::AddListener(std::unique_ptr<ModelListener> listener)
{
    if (!listener)
        return;
    // Marked before it enters the list, so that a removal at any later moment recognises it as
    // owned.
    listener->SetProperty(ModelKey, QVariant::fromValue(static_cast<void*>(this)));
    AddListener(listener.release());
}

void ModelInterface::RemoveListener(ModelListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // Only the pointer value is compared here. A listener not in the list is left untouched, so
    // removing it twice does not delete it twice.
    if (!listener || !mListeners.removeAll(listener))
        return;
    if (listener->HasProperty(ModelKey)) {
        listener->ClearProperties();
        delete listener;
    }
}

void ModelInterface::ReleaseListeners()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The list is emptied before anything is deleted, so a destructor that calls RemoveListener
    // finds no entry to delete again.
    const QList<ModelListener*> listeners = mListeners;
    mListeners.clear();
    for (ModelListener* listener : listeners) {
        if (listener && listener->HasProperty(ModelKey)) {
            listener->ClearProperties();
            delete listener;
        }
    }
}

void ModelInterface::NotifyListeners(const QString& event, const QVariant& argument, const QList<QVariant>& oldValues)
{
    // Held during the callbacks: ModelChanged may call back into the model on this thread, while
    // other threads wait until the round is over.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mListeners.isEmpty())
        return;
    const QString atomName = argument.toString();
    const AbstractContainerPath eventPath(atomName);
    static const QString prefix = QStringLiteral("PostSet:");
    // A listener may unregister itself or others while it is told: each one
    // is checked against the live list before it is called.
    const QList<ModelListener*> listeners = mListeners;
    // Listeners added during the round are not in the copy and first hear the next event.
    for (ModelListener* listener : listeners) {
        if (!listener || !mListeners.contains(listener))
            continue;
        const QString filter = listener->GetEventFilter();
        QString name = filter;
        QString pattern;
        // "PostSet:X" splits into event "PostSet" and pattern "X". A filter without this prefix
        // must equal the event name and accepts every atom.
        if (filter.startsWith(prefix)) {
            name = QStringLiteral("PostSet");
            pattern = filter.mid(prefix.size());
        }
        if (name != event)
            continue;
        if (!pattern.isEmpty() && !AbstractContainerPath(pattern).Matches(eventPath, true))
            continue;
        // The state is read again for each listener, so later ones get what GetState returns after
        // the earlier callbacks.
        listener->ModelChanged(this, atomName, oldValues, GetState(atomName, CurrentState));
    }
}

}  // namespace QemCore
