#include "qemcore/ContainerAtom.h"

#include "qemcore/ModelInterface.h"

namespace QemCore {

namespace {

QVariant EmptyText()
{
    return QVariant(QString(""));
}

}  // namespace

AbstractContainerAtom::AbstractContainerAtom(ModelInterface* model)
    : mContainer(model),
      mCurrentState{EmptyText()},
      mDefaultState{EmptyText()},
      mUndoState{EmptyText()},
      mAutoState{EmptyText()}
{
    mLive = true;
}

AbstractContainerAtom::AbstractContainerAtom(const AbstractContainerAtom& other)
    : mContainer(nullptr),
      mCurrentState(other.mCurrentState),
      mDefaultState(other.mDefaultState),
      mUndoState(other.mUndoState),
      mAutoState(other.mAutoState),
      mMaxNumberStateValues(other.mMaxNumberStateValues),
      mAllowedValues(other.mAllowedValues),
      mMin(other.mMin),
      mMax(other.mMax),
      mMinReal(other.mMinReal),
      mMaxReal(other.mMaxReal),
      mMaxLength(other.mMaxLength),
      mRegExp(other.mRegExp)
{
    mLive = true;
}

AbstractContainerAtom& AbstractContainerAtom::operator=(const AbstractContainerAtom& other)
{
    if (this == &other)
        return *this;
    mLive = false;
    mCurrentState = other.mCurrentState;
    mDefaultState = other.mDefaultState;
    mUndoState = other.mUndoState;
    mAutoState = other.mAutoState;
    mMaxNumberStateValues = other.mMaxNumberStateValues;
    mAllowedValues = other.mAllowedValues;
    mMin = other.mMin;
    mMax = other.mMax;
    mMinReal = other.mMinReal;
    mMaxReal = other.mMaxReal;
    mMaxLength = other.mMaxLength;
    mRegExp = other.mRegExp;
    mLive = true;
    return *this;
}

AbstractContainerAtom::~AbstractContainerAtom() = default;

bool AbstractContainerAtom::Validate(const QVariant&) const
{
    return true;
}

QString AbstractContainerAtom::GetTypeName() const
{
    return QStringLiteral("Atom");
}

bool AbstractContainerAtom::PreSet(const QString&, QList<QVariant>&, const QList<QVariant>&)
{
    return true;
}

void AbstractContainerAtom::PostSet(const QString&, const QList<QVariant>&, const QList<QVariant>&) {}

QList<QVariant>* AbstractContainerAtom::StateList(int state)
{
    switch (state) {
    case CurrentState:
        return &mCurrentState;
    case DefaultState:
        return &mDefaultState;
    case UndoState:
        return &mUndoState;
    case AutoState:
        return &mAutoState;
    default:
        return nullptr;
    }
}

const QList<QVariant>* AbstractContainerAtom::StateList(int state) const
{
    return const_cast<AbstractContainerAtom*>(this)->StateList(state);
}

QList<QVariant> AbstractContainerAtom::GetState(int state) const
{
    const QList<QVariant>* list = StateList(state);
    if (!list || list->isEmpty())
        return {EmptyText()};
    return *list;
}

QString AbstractContainerAtom::GetName() const
{
    return mContainer ? mContainer->GetAtomName(this) : QString();
}

bool AbstractContainerAtom::SetState(int state, const QList<QVariant>& values)
{
    const QString name = GetName();
    bool result = true;
    if (!name.isEmpty() && state == CurrentState) {
        QList<QVariant> proposed = values;
        result = PreSet(name, proposed, mCurrentState);
    }
    QList<QVariant>* list = StateList(state);
    if (list && *list == values)
        return true;
    const QList<QVariant> oldCurrent = mCurrentState;
    if (list && (values.size() <= mMaxNumberStateValues || values.isEmpty()))
        *list = values;
    if (mLive && !name.isEmpty())
        PostSet(name, oldCurrent, mCurrentState);
    return result;
}

bool AbstractContainerAtom::SetStateValue(int state, const QVariant& value, int index)
{
    QList<QVariant> list;
    int position = 0;
    if (index != -1) {
        const QList<QVariant>* stored = StateList(state);
        if (stored)
            list = *stored;
        position = index < 0 ? 0 : index;
    }
    while (list.size() < position + 1)
        list.append(EmptyText());
    list[position] = value;
    return SetState(state, list);
}

bool AbstractContainerAtom::SetAllowedValues(const QList<QVariant>& values)
{
    mAllowedValues = values;
    return true;
}

bool AbstractContainerAtom::SetRegExp(const QRegularExpression& regExp)
{
    mRegExp = regExp;
    return true;
}

StandaloneAtom::StandaloneAtom(const AbstractContainerAtom* atom)
    : AbstractContainerAtom(atom ? AbstractContainerAtom(*atom) : AbstractContainerAtom()), mFound(atom != nullptr)
{
}

}  // namespace QemCore
