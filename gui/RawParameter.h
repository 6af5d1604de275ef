// Parameters as the parameter widgets see them: a parameter identifier
// (QemRaw::Pid), the parameter's description (QemRaw::ParameterInterface,
// with QemRaw::ParameterPath for file paths) and QemRaw::ParameterFacade,
// which pairs a description with the current value.
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace QemRaw {

class Pid {
public:
    Pid() = default;
    explicit Pid(int id) : mId(id) {}
    int Id() const { return mId; }
    bool operator==(const Pid& other) const { return mId == other.mId; }
    bool operator!=(const Pid& other) const { return mId != other.mId; }
    bool operator<(const Pid& other) const { return mId < other.mId; }

private:
    int mId = -1;
};

class ParameterInterface {
public:
    virtual ~ParameterInterface() = default;
    // The value as the user reads it.
    virtual QString FormatValue(const QVariant& value) const { return value.toString(); }
    // The parameter's state (enabled, read only, ...), 0 when it has none.
    virtual int GetState() const { return 0; }
    // Title and filters of the file dialog of a path parameter; empty for
    // any other parameter.
    virtual QString GetDialogTitle() const { return QString(); }
    virtual QStringList GetDialogFilters() const { return QStringList(); }
};

class ParameterPath : public ParameterInterface {
public:
    ParameterPath(const QString& title, const QStringList& filters) : mTitle(title), mFilters(filters) {}
    QString GetDialogTitle() const override { return mTitle; }
    QStringList GetDialogFilters() const override { return mFilters; }

private:
    QString mTitle;
    QStringList mFilters;
};

class ParameterFacade {
public:
    ParameterFacade() = default;
    ParameterFacade(std::shared_ptr<const ParameterInterface> parameter, const QVariant& value)
        : mParameter(std::move(parameter)), mValue(value)
    {
    }

    const ParameterInterface* GetParameter() const { return mParameter.get(); }
    QVariant GetValue() const { return mValue; }
    void SetValue(const QVariant& value) { mValue = value; }
    // The value formatted by the parameter; empty without one.
    QString GetText() const { return mParameter ? mParameter->FormatValue(mValue) : QString(); }
    // The parameter's state; 0 without one.
    int GetState() const { return mParameter ? mParameter->GetState() : 0; }

private:
    std::shared_ptr<const ParameterInterface> mParameter;
    QVariant mValue;
};

}  // namespace QemRaw

Q_DECLARE_METATYPE(QemRaw::Pid)
Q_DECLARE_METATYPE(QemRaw::ParameterFacade)
