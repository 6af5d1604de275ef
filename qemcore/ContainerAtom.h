// Atoms of the parameter container model: one named parameter with four
// state lists ("CurrentState", "DefaultState", "UndoState", "AutoState") and
// the constraints that decide which values it accepts. StandaloneAtom is the
// detached copy that a model hands out to readers.
//
// Only what the model's readers use is here yet: the state lists, the
// allowed values, the maximum text length and the regular expression, and
// the storing rules of an atom that no model holds. Validation and listener
// reports of atoms inside a model's tree come with the model itself.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <limits>

namespace QemCore {

class ModelInterface;

enum AtomState : int { CurrentState = 0, DefaultState = 1, UndoState = 2, AutoState = 3 };

class AbstractContainerAtom {
public:
    // A null model makes an unbound atom: it stores its values silently.
    explicit AbstractContainerAtom(ModelInterface* model = nullptr);
    // A copy has no model and is of the plain kind.
    AbstractContainerAtom(const AbstractContainerAtom& other);
    AbstractContainerAtom& operator=(const AbstractContainerAtom& other);
    virtual ~AbstractContainerAtom();

    virtual bool Validate(const QVariant& value) const;
    virtual QString GetTypeName() const;
    virtual bool PreSet(const QString& name, QList<QVariant>& newValues, const QList<QVariant>& currentValues);
    virtual void PostSet(const QString& name, const QList<QVariant>& oldValues, const QList<QVariant>& currentValues);

    // A copy of a state list; never empty (an empty list, also of an unknown
    // state, reads as one empty-text value).
    QList<QVariant> GetState(int state) const;
    // Stores the list when it holds at most the maximum number of values;
    // an equal list changes nothing.
    bool SetState(int state, const QList<QVariant>& values);
    // Sets one element (index -1: the whole list becomes the one value),
    // padding with empty-text values.
    bool SetStateValue(int state, const QVariant& value, int index);

    QList<QVariant> GetAllowedValues() const { return mAllowedValues; }
    bool SetAllowedValues(const QList<QVariant>& values);
    QRegularExpression GetRegExp() const { return mRegExp; }
    bool SetRegExp(const QRegularExpression& regExp);
    // Longest accepted text in characters; -1: no limit.
    std::int32_t GetMaxLength() const { return mMaxLength; }
    void SetMaxLength(std::int32_t length) { mMaxLength = length; }
    std::int32_t GetMaxNumberStateValues() const { return mMaxNumberStateValues; }
    void SetMaxNumberStateValues(std::int32_t count) { mMaxNumberStateValues = count; }

    // The atom's path in its model; empty for an atom outside a model's tree.
    QString GetName() const;

protected:
    ModelInterface* mContainer = nullptr;

private:
    QList<QVariant>* StateList(int state);
    const QList<QVariant>* StateList(int state) const;

    QList<QVariant> mCurrentState;
    QList<QVariant> mDefaultState;
    QList<QVariant> mUndoState;
    QList<QVariant> mAutoState;
    std::int32_t mMaxNumberStateValues = 1;
    QList<QVariant> mAllowedValues;
    std::int32_t mMin = std::numeric_limits<std::int32_t>::min();
    std::int32_t mMax = std::numeric_limits<std::int32_t>::max();
    double mMinReal = std::numeric_limits<double>::min();
    double mMaxReal = std::numeric_limits<double>::max();
    std::int32_t mMaxLength = -1;
    QRegularExpression mRegExp;
    bool mLive = false;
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
