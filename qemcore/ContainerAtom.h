// Atoms of the parameter container model: one named parameter with four
// state lists ("CurrentState", "DefaultState", "UndoState", "AutoState") and
// the constraints that decide which values it accepts. Four kinds refine the
// acceptance test (Boolean, Numeric, Real, Textual). StandaloneAtom is the
// detached copy that a model hands out to readers.
//
// An atom is bound to at most one model. While the model's tree holds it
// (it has a name there), every change of its values or constraints is
// validated (refused values vanish from the list), passed to PostSet and
// reported to the model's listeners as "PostSet". An atom outside a tree
// stores its values silently. Atoms never log and never throw; they have no
// lock of their own and are called with their model's lock held.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <limits>

namespace QemCore {

class AbstractContainerNode;
class ModelInterface;

enum AtomState : int { CurrentState = 0, DefaultState = 1, UndoState = 2, AutoState = 3 };

enum AtomParameter : int {
    ParameterMin = 0,
    ParameterMax = 1,
    ParameterMinReal = 2,
    ParameterMaxReal = 3,
    ParameterMaxLength = 4,
    ParameterRegExp = 5,
    ParameterMaxNumberStateValues = 6,
    ParameterAllowedValues = 7,
    ParameterName = 8,
};

// Actions of PerformAtomsAction.
enum AtomAction : int { ActionReset = 0, ActionUndo = 1, ActionAuto = 2, ActionSaveCurrentStateAsUndoState = 3 };

// Text forms used in messages; "UnknownState", "UnknownParameter" and
// "UnknownAction" for numbers outside the enumerations.
QString StateToString(int state);
QString ParameterToString(int parameter);
QString ActionToString(int action);

class AbstractContainerAtom {
public:
    // A null model makes an unbound atom: it stores its values silently.
    explicit AbstractContainerAtom(ModelInterface* model = nullptr);
    // A copy has no model and no node and is of the plain kind.
    AbstractContainerAtom(const AbstractContainerAtom& other);
    AbstractContainerAtom& operator=(const AbstractContainerAtom& other);
    // Does not unhook the atom from its node: the node deletes its atom.
    virtual ~AbstractContainerAtom();

    virtual bool Validate(const QVariant& value) const;
    virtual QString GetTypeName() const;
    virtual bool PreSet(const QString& name, QList<QVariant>& newValues, const QList<QVariant>& currentValues);
    virtual void PostSet(const QString& name, const QList<QVariant>& oldValues, const QList<QVariant>& currentValues);

    // A copy of a state list; never empty (an empty list, also of an unknown
    // state, reads as one empty-text value).
    QList<QVariant> GetState(int state) const;
    // Stores the list when it holds at most the maximum number of values
    // (a longer list is ignored, but still reported); an equal list changes
    // and reports nothing. Returns PreSet's answer for the current state.
    bool SetState(int state, const QList<QVariant>& values);
    // Sets one element (index -1: the whole list becomes the one value),
    // padding with empty-text values.
    bool SetStateValue(int state, const QVariant& value, int index);

    // True when the atom keeps the value: one of the allowed values when
    // there are any, else what Validate accepts.
    bool Accepts(const QVariant& value) const;

    QList<QVariant> GetAllowedValues() const { return mAllowedValues; }
    bool SetAllowedValues(const QList<QVariant>& values);
    QRegularExpression GetRegExp() const { return mRegExp; }
    bool SetRegExp(const QRegularExpression& regExp);

    // The numeric constraints; each setter revalidates the four lists.
    std::int32_t GetMin() const { return mMin; }
    void SetMin(std::int32_t value);
    // -1: no upper limit.
    std::int32_t GetMax() const { return mMax; }
    void SetMax(std::int32_t value);
    double GetMinReal() const { return mMinReal; }
    void SetMinReal(double value);
    double GetMaxReal() const { return mMaxReal; }
    void SetMaxReal(double value);
    // Longest accepted text in characters; -1: no limit.
    std::int32_t GetMaxLength() const { return mMaxLength; }
    void SetMaxLength(std::int32_t length);
    std::int32_t GetMaxNumberStateValues() const { return mMaxNumberStateValues; }
    void SetMaxNumberStateValues(std::int32_t count);

    // One constraint as a variant (ints and doubles, the regular expression,
    // the allowed values as a list); invalid for ParameterName and unknown
    // numbers. SetParameter converts the value to the constraint's type;
    // false for ParameterName and unknown numbers.
    QVariant GetParameter(int parameter) const;
    bool SetParameter(int parameter, const QVariant& value);

    // Actions; each goes through SetState.
    void Reset();
    void Undo();
    void Auto();
    void SaveCurrentStateAsUndoState();

    // The atom's path in its model; empty for an atom outside a model's tree.
    QString GetName() const;
    ModelInterface* GetContainer() const { return mContainer; }
    AbstractContainerNode* GetNode() const { return mNode; }

protected:
    // The regular expression anchored at both ends (empty without a pattern).
    const QRegularExpression& WholeRegExp() const { return mWholeRegExp; }

    ModelInterface* mContainer = nullptr;

private:
    friend class AbstractContainerNode;

    QList<QVariant>* StateList(int state);
    const QList<QVariant>* StateList(int state) const;
    // name: the atom's name, as SetState read it.
    void NotifyChanged(const QString& name, const QList<QVariant>& oldCurrent, int state);
    // oldCurrent by value: callers pass the current list itself.
    void Revalidate(QList<QVariant> oldCurrent);
    void ValidateStateList(QList<QVariant>& list) const;
    void CopyFrom(const AbstractContainerAtom& other);

    AbstractContainerNode* mNode = nullptr;
    QList<QVariant> mCurrentState;
    QList<QVariant> mDefaultState;
    QList<QVariant> mUndoState;
    QList<QVariant> mAutoState;
    std::int32_t mMaxNumberStateValues = 1;
    QList<QVariant> mAllowedValues;
    std::int32_t mMin = std::numeric_limits<std::int32_t>::min();
    std::int32_t mMax = std::numeric_limits<std::int32_t>::max();
    double mMinReal = std::numeric_limits<double>::min();  // smallest positive normalised double
    double mMaxReal = std::numeric_limits<double>::max();
    std::int32_t mMaxLength = -1;
    QRegularExpression mRegExp;
    QRegularExpression mWholeRegExp;  // mRegExp anchored at both ends
    bool mLive = false;
};

// true or false (the allowed values [true, false]).
class AbstractContainerAtomBoolean : public AbstractContainerAtom {
public:
    explicit AbstractContainerAtomBoolean(ModelInterface* model = nullptr);
    QString GetTypeName() const override;
};

// int variants within mMin and mMax (-1: no upper limit).
class AbstractContainerAtomNumeric : public AbstractContainerAtom {
public:
    using AbstractContainerAtom::AbstractContainerAtom;
    bool Validate(const QVariant& value) const override;
    QString GetTypeName() const override;
};

// double variants within mMinReal and mMaxReal, 2^-52 of slack on either
// side; NaN fails.
class AbstractContainerAtomReal : public AbstractContainerAtom {
public:
    using AbstractContainerAtom::AbstractContainerAtom;
    bool Validate(const QVariant& value) const override;
    QString GetTypeName() const override;
};

// string variants that match the regular expression as a whole (when it has
// a pattern) and are at most mMaxLength characters long (unless -1).
class AbstractContainerAtomTextual : public AbstractContainerAtom {
public:
    using AbstractContainerAtom::AbstractContainerAtom;
    bool Validate(const QVariant& value) const override;
    QString GetTypeName() const override;
};

// A detached copy of an atom and whether the model found one.
class StandaloneAtom : public AbstractContainerAtom {
public:
    // A copy of atom, found; null gives a fresh unbound atom, not found.
    explicit StandaloneAtom(const AbstractContainerAtom* atom = nullptr);

    bool IsFound() const { return mFound; }

private:
    bool mFound = false;
};

}  // namespace QemCore
