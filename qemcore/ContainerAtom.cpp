#include "qemcore/ContainerAtom.h"

#include "qemcore/ModelInterface.h"

#include <cmath>

namespace QemCore {

namespace {

QVariant EmptyText()
{
    return QVariant(QString(""));
}

// 2^-52: the slack of the real range on either side.
constexpr double RealSlack = 2.220446049250313e-16;

QRegularExpression Anchored(const QRegularExpression& regExp)
{
    if (regExp.pattern().isEmpty())
        return QRegularExpression();
    return QRegularExpression(QRegularExpression::anchoredPattern(regExp.pattern()), regExp.patternOptions());
}

}  // namespace

QString StateToString(int state)
{
    static const char* const names[] = {"CurrentState", "DefaultState", "UndoState", "AutoState"};
    return state >= 0 && state < 4 ? QString::fromLatin1(names[state]) : QStringLiteral("UnknownState");
}

QString ParameterToString(int parameter)
{
    static const char* const names[] = {"ParameterMin",       "ParameterMax",       "ParameterMinReal",
                                        "ParameterMaxReal",   "ParameterMaxLength", "ParameterRegExp",
                                        "ParameterMaxNumberStateValues", "ParameterAllowedValues",
                                        "ParameterName"};
    return parameter >= 0 && parameter < 9 ? QString::fromLatin1(names[parameter])
                                           : QStringLiteral("UnknownParameter");
}

QString ActionToString(int action)
{
    static const char* const names[] = {"ActionReset", "ActionUndo", "ActionAuto",
                                        "ActionSaveCurrentStateAsUndoState"};
    return action >= 0 && action < 4 ? QString::fromLatin1(names[action]) : QStringLiteral("UnknownAction");
}

AbstractContainerAtom::AbstractContainerAtom(ModelInterface* model)
    : mContainer(model),
      mCurrentState{EmptyText()},
      mDefaultState{EmptyText()},
      mUndoState{EmptyText()},
      mAutoState{EmptyText()}
{
    mLive = true;
}

AbstractContainerAtom::AbstractContainerAtom(const AbstractContainerAtom& other) : mContainer(nullptr)
{
    CopyFrom(other);
}

AbstractContainerAtom& AbstractContainerAtom::operator=(const AbstractContainerAtom& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

void AbstractContainerAtom::CopyFrom(const AbstractContainerAtom& other)
{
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
    mWholeRegExp = other.mWholeRegExp;
    mLive = true;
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

bool AbstractContainerAtom::Accepts(const QVariant& value) const
{
    if (!mAllowedValues.isEmpty())
        return mAllowedValues.contains(value);
    return Validate(value);
}

void AbstractContainerAtom::ValidateStateList(QList<QVariant>& list) const
{
    // Every value is examined, also in a list that holds the maximum number
    // of values, so the constraints hold for single-value atoms too.
    for (int i = 0; i < list.size();) {
        if (Accepts(list.at(i)))
            ++i;
        else
            list.removeAt(i);
    }
    if (list.isEmpty())
        list.append(EmptyText());
}

void AbstractContainerAtom::NotifyChanged(const QString& name, const QList<QVariant>& oldCurrent, int state)
{
    if (!mLive || name.isEmpty())
        return;
    if (QList<QVariant>* list = StateList(state))
        ValidateStateList(*list);
    PostSet(name, oldCurrent, mCurrentState);
    // Last: a listener may replace or remove this atom.
    if (mContainer)
        mContainer->NotifyListeners(QStringLiteral("PostSet"), QVariant(name), oldCurrent);
}

void AbstractContainerAtom::Revalidate(QList<QVariant> oldCurrent)
{
    if (!mLive)
        return;
    const QString name = GetName();
    if (name.isEmpty())
        return;
    for (QList<QVariant>* list : {&mCurrentState, &mDefaultState, &mAutoState, &mUndoState})
        ValidateStateList(*list);
    PostSet(name, oldCurrent, mCurrentState);
    if (mContainer)
        mContainer->NotifyListeners(QStringLiteral("PostSet"), QVariant(name), oldCurrent);
}

bool AbstractContainerAtom::SetState(int state, const QList<QVariant>& values)
{
    const QString name = GetName();
    bool result = true;
    QList<QVariant> proposed = values;
    if (!name.isEmpty() && state == CurrentState)
        result = PreSet(name, proposed, mCurrentState);
    QList<QVariant>* list = StateList(state);
    if (list && *list == proposed)
        return true;
    const QList<QVariant> oldCurrent = mCurrentState;
    if (list && (proposed.size() <= mMaxNumberStateValues || proposed.isEmpty()))
        *list = proposed;
    NotifyChanged(name, oldCurrent, state);
    return result;
}

bool AbstractContainerAtom::SetStateValue(int state, const QVariant& value, int index)
{
    QList<QVariant> list;
    int position = 0;
    if (index != -1) {
        if (const QList<QVariant>* stored = StateList(state))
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
    Revalidate(mCurrentState);
    return true;
}

bool AbstractContainerAtom::SetRegExp(const QRegularExpression& regExp)
{
    mRegExp = regExp;
    mWholeRegExp = Anchored(regExp);
    Revalidate(mCurrentState);
    return true;
}

void AbstractContainerAtom::SetMin(std::int32_t value)
{
    mMin = value;
    Revalidate(mCurrentState);
}

void AbstractContainerAtom::SetMax(std::int32_t value)
{
    mMax = value;
    Revalidate(mCurrentState);
}

void AbstractContainerAtom::SetMinReal(double value)
{
    mMinReal = value;
    Revalidate(mCurrentState);
}

void AbstractContainerAtom::SetMaxReal(double value)
{
    mMaxReal = value;
    Revalidate(mCurrentState);
}

void AbstractContainerAtom::SetMaxLength(std::int32_t length)
{
    mMaxLength = length;
    Revalidate(mCurrentState);
}

void AbstractContainerAtom::SetMaxNumberStateValues(std::int32_t count)
{
    mMaxNumberStateValues = count;
    Revalidate(mCurrentState);
}

QVariant AbstractContainerAtom::GetParameter(int parameter) const
{
    switch (parameter) {
    case ParameterMin:
        return QVariant(static_cast<int>(mMin));
    case ParameterMax:
        return QVariant(static_cast<int>(mMax));
    case ParameterMinReal:
        return QVariant(mMinReal);
    case ParameterMaxReal:
        return QVariant(mMaxReal);
    case ParameterMaxLength:
        return QVariant(static_cast<int>(mMaxLength));
    case ParameterRegExp:
        return QVariant(mRegExp);
    case ParameterMaxNumberStateValues:
        return QVariant(static_cast<int>(mMaxNumberStateValues));
    case ParameterAllowedValues:
        return QVariant(mAllowedValues);
    default:
        return QVariant();
    }
}

bool AbstractContainerAtom::SetParameter(int parameter, const QVariant& value)
{
    switch (parameter) {
    case ParameterMin:
        SetMin(value.toInt());
        return true;
    case ParameterMax:
        SetMax(value.toInt());
        return true;
    case ParameterMinReal:
        SetMinReal(value.toDouble());
        return true;
    case ParameterMaxReal:
        SetMaxReal(value.toDouble());
        return true;
    case ParameterMaxLength:
        SetMaxLength(value.toInt());
        return true;
    case ParameterRegExp:
        // A pattern given as text is read as a case-sensitive expression.
        SetRegExp(value.userType() == QMetaType::QRegularExpression ? value.toRegularExpression()
                                                                     : QRegularExpression(value.toString()));
        return true;
    case ParameterMaxNumberStateValues:
        SetMaxNumberStateValues(value.toInt());
        return true;
    case ParameterAllowedValues:
        SetAllowedValues(value.toList());
        return true;
    default:
        return false;
    }
}

void AbstractContainerAtom::Reset()
{
    SetState(CurrentState, GetState(DefaultState));
}

void AbstractContainerAtom::Undo()
{
    SetState(CurrentState, GetState(UndoState));
}

void AbstractContainerAtom::Auto()
{
    SetState(CurrentState, GetState(AutoState));
}

void AbstractContainerAtom::SaveCurrentStateAsUndoState()
{
    SetState(UndoState, GetState(CurrentState));
}

AbstractContainerAtomBoolean::AbstractContainerAtomBoolean(ModelInterface* model) : AbstractContainerAtom(model)
{
    SetAllowedValues({QVariant(true), QVariant(false)});
}

QString AbstractContainerAtomBoolean::GetTypeName() const
{
    return QStringLiteral("AtomBoolean");
}

bool AbstractContainerAtomNumeric::Validate(const QVariant& value) const
{
    qint64 number = 0;
    if (value.userType() == QMetaType::Int) {
        number = value.toInt();
    } else if (value.userType() == QMetaType::UInt) {
        // The model makes numeric atoms for unsigned values too (check boxes
        // write 0u and 1u): such an atom keeps its own values while they fit
        // the integer range.
        number = value.toUInt();
        if (number > std::numeric_limits<std::int32_t>::max())
            return false;
    } else {
        return false;
    }
    return number >= GetMin() && (GetMax() == -1 || number <= GetMax());
}

QString AbstractContainerAtomNumeric::GetTypeName() const
{
    return QStringLiteral("AtomNumeric");
}

bool AbstractContainerAtomReal::Validate(const QVariant& value) const
{
    if (value.userType() != QMetaType::Double)
        return false;
    const double v = value.toDouble();
    if (std::isnan(v))
        return false;
    return v >= GetMinReal() - RealSlack && v <= GetMaxReal() + RealSlack;
}

QString AbstractContainerAtomReal::GetTypeName() const
{
    return QStringLiteral("AtomReal");
}

bool AbstractContainerAtomTextual::Validate(const QVariant& value) const
{
    if (value.userType() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    if (!WholeRegExp().pattern().isEmpty() && !WholeRegExp().match(text).hasMatch())
        return false;
    return GetMaxLength() == -1 || text.size() <= GetMaxLength();
}

QString AbstractContainerAtomTextual::GetTypeName() const
{
    return QStringLiteral("AtomTextual");
}

StandaloneAtom::StandaloneAtom(const AbstractContainerAtom* atom)
    : AbstractContainerAtom(atom ? AbstractContainerAtom(*atom) : AbstractContainerAtom()), mFound(atom != nullptr)
{
}

}  // namespace QemCore
