// The parts of a task as peers describe them: the job it runs (a "job"
// element), its trigger (an "event" element) and its extensions (a duration
// or a transform configuration with the output formats a transform may write).
#pragma once

#include "cms/browser/core/jobs/ContentMetaTypes.h"

#include <QDate>
#include <QDomElement>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <memory>

namespace cms {

// The value of count decimal digits at a position of text; -1 when the text
// is too short or any of them is not a digit.
int DecimalDigits(const QString& text, int at, int count);

// --- Task jobs ---------------------------------------------------------------------

class TaskJobType : public JobType {
public:
    using Ptr = std::shared_ptr<TaskJobType>;
    static constexpr std::uint32_t EndOfSource = 4294967295u;

    // The job a "job" element describes; null for any other element.
    static Ptr Create(const QDomElement& element);
    void FromElement(const QDomElement& element);

    virtual QString GetSource() const { return QString(); }
    virtual QString GetDestination() const { return QString(); }
    virtual QString GetSourcePeerName() const { return QString(); }
    virtual QString GetDestinationPeerName() const { return QString(); }
    virtual QString GetSourcePeerId() const { return QString(); }
    virtual QString GetTargetPeerId() const { return QString(); }
    virtual TaskJobType* Clone() const = 0;
    virtual void ToXml(QDomElement& element) const = 0;
    virtual void FromXml(const QDomElement& element) = 0;
    // Takes what it consumes from arguments; throws std::runtime_error.
    virtual void BuildFromArguments(QStringList& arguments);
    virtual void Reset() = 0;
    virtual void WriteSourceExtras(QDomElement&) const {}

    const QDomElement& Element() const { return mElement; }
    const QString& RunAsUser() const { return mRunAsUser; }
    // In memory only: never written into an element or a log line.
    const QString& RunAsPassword() const { return mRunAsPassword; }

protected:
    explicit TaskJobType(std::int32_t type) : JobType(type) {}

private:
    QDomElement mElement;
    QString mRunAsUser;
    QString mRunAsPassword;
};

class TaskJobTypeFile_Source : public TaskJobType {
public:
    struct Source {
        QString path;
        QString peerId;
        QString peerName;
        std::uint32_t start = 0;
        std::uint32_t end = EndOfSource;
    };

    QString GetSource() const override { return mSource.path; }
    QString GetSourcePeerName() const override { return mSource.peerName; }
    QString GetSourcePeerId() const override { return mSource.peerId; }
    QString GetTargetPeerId() const override { return mSource.peerId; }
    void ToXml(QDomElement& element) const override;
    void FromXml(const QDomElement& element) override;
    void BuildFromArguments(QStringList& arguments) override;
    void Reset() override { mSource = mSourceRead; }

    const Source& CurrentSource() const { return mSource; }
    Source& CurrentSource() { return mSource; }

protected:
    using TaskJobType::TaskJobType;

private:
    Source mSourceRead;
    Source mSource;
};

class TaskJobTypeFile_Source_Dest : public TaskJobTypeFile_Source {
public:
    struct Destination {
        QString path;
        QString peerId;
        QString peerName;
        bool defrag = false;
        std::int32_t overwrite = 1;  // 0 not given, 1 overwrite, 2 do not overwrite
    };

    QString GetDestination() const override { return mDest.path; }
    QString GetDestinationPeerName() const override { return mDest.peerName; }
    QString GetTargetPeerId() const override { return mDest.peerId; }
    void ToXml(QDomElement& element) const override;
    void FromXml(const QDomElement& element) override;
    void BuildFromArguments(QStringList& arguments) override;
    void Reset() override;
    virtual void WriteDestinationExtras(QDomElement&) const {}

    const Destination& CurrentDestination() const { return mDest; }
    Destination& CurrentDestination() { return mDest; }

protected:
    using TaskJobTypeFile_Source::TaskJobTypeFile_Source;

private:
    Destination mDestRead;
    Destination mDest;
};

template <typename Base, std::int32_t Code>
class TaskJobLeaf : public Base {
public:
    TaskJobLeaf() : Base(Code) {}
    TaskJobType* Clone() const override { return new TaskJobLeaf(*this); }
};

using TaskJobTypeDefrag = TaskJobLeaf<TaskJobTypeFile_Source, JobType::Defrag>;
using TaskJobTypeDelete = TaskJobLeaf<TaskJobTypeFile_Source, JobType::Delete>;
using TaskJobTypeScan = TaskJobLeaf<TaskJobTypeFile_Source, JobType::Scan>;
using TaskJobTypeRefresh = TaskJobLeaf<TaskJobTypeFile_Source, JobType::Refresh>;
// Code 10 ("proxy"), as peers expect of this type, not 18.
using TaskJobTypeRescanProxyWatchFolder = TaskJobLeaf<TaskJobTypeFile_Source, JobType::Proxy>;
using TaskJobTypeCopy = TaskJobLeaf<TaskJobTypeFile_Source_Dest, JobType::Copy>;
using TaskJobTypeMove = TaskJobLeaf<TaskJobTypeFile_Source_Dest, JobType::Move>;
using TaskJobTypeSync = TaskJobLeaf<TaskJobTypeFile_Source_Dest, JobType::Sync>;
using TaskJobTypeTransform = TaskJobLeaf<TaskJobTypeFile_Source_Dest, JobType::Transform>;

// A job of a type this system does not know: reads source and destination,
// writes nothing back.
class TaskJobTypeUnknown : public TaskJobTypeFile_Source_Dest {
public:
    TaskJobTypeUnknown() : TaskJobTypeFile_Source_Dest(JobType::Unknown) {}
    TaskJobType* Clone() const override { return new TaskJobTypeUnknown(*this); }
    void ToXml(QDomElement&) const override {}
    void Reset() override {}
};

// --- Triggers ------------------------------------------------------------------------

struct TaskSchedule {
    std::int32_t kind = TaskEventType::Single;
    QDate date;
    QTime time;
    std::int64_t interval = 60;
};

class TaskEventTypeTime : public TaskEventType {
public:
    // Both schedules point at the next full hour.
    TaskEventTypeTime();
    std::int32_t GetType() const override { return TypeTime; }
    QString GetDisplayText() const override;
    TaskEventType* Clone() const override { return new TaskEventTypeTime(*this); }
    void Reset() override { mSchedule = mScheduleRead; }
    void GetKindChoices(KindChoices& choices) const override;
    void ToXml(QDomElement& element) const override;
    void FromXml(const QDomElement& element) override;

    // The next full hour after the given local moment.
    static TaskSchedule DefaultSchedule(const QDateTime& now);
    const TaskSchedule& Schedule() const { return mSchedule; }
    TaskSchedule& Schedule() { return mSchedule; }

private:
    TaskSchedule mSchedule;
    TaskSchedule mScheduleRead;
    QString mIntervalText;
    QString mStartText;  // null when the element had no "start"
};

class TaskEventTypeFile : public TaskEventType {
public:
    std::int32_t GetType() const override { return TypeFile; }
    QString GetDisplayText() const override;
    TaskEventType* Clone() const override { return new TaskEventTypeFile(*this); }
    void Reset() override { mKind = mKindRead; }
    void GetKindChoices(KindChoices& choices) const override;
    void ToXml(QDomElement& element) const override;
    void FromXml(const QDomElement& element) override;

    std::int32_t Kind() const { return mKind; }
    void SetKind(std::int32_t kind) { mKind = kind; }

private:
    std::int32_t mKind = FileNew;
    std::int32_t mKindRead = FileNew;
    QString mFileEventText;
};

class TaskEventTypeUnknown : public TaskEventType {
public:
    std::int32_t GetType() const override { return TypeUnknown; }
    QString GetDisplayText() const override;
    TaskEventType* Clone() const override { return new TaskEventTypeUnknown(*this); }
    void Reset() override {}
    void ToXml(QDomElement&) const override {}
    void FromXml(const QDomElement&) override {}
};

// --- Extensions ---------------------------------------------------------------------

// The display name of a media-library type from the channel settings' table;
// no code fills the table, so the default is returned.
QString formatDisplayName(const QString& typeName, const QString& defaultName);

// The writer type names a transform may write, in their fixed order.
extern const QStringList transformWriterNames;

struct FormatEntry {
    QString name;
    QString display;
    QMap<std::int32_t, QString> codecs;

    // False when the element is not a "format".
    bool FromXml(const QDomElement& element);
    void ToXml(QDomElement& parent) const;
};

struct DefaultOutput {
    QString name;
    std::int32_t codec = 0;
};

class OmekTransformSettings {
public:
    explicit OmekTransformSettings(const QStringList& writerNames);
    static QList<FormatEntry> BuildFormatList(const QStringList& writerNames);
    void FromXml(const QDomElement& element);
    void ToXml(QDomElement& element) const;

    QStringList writerNames;
    QList<FormatEntry> formats;
    DefaultOutput sdFormat;
    DefaultOutput hd720Format;
    DefaultOutput sd1080Format;
};

class TaskExtension {
public:
    using Ptr = std::shared_ptr<TaskExtension>;
    enum Type : std::int32_t { None = 0, Duration = 1, TransformConfig = 2 };

    static Type TypeFromText(const QString& text);
    // The extension an "extension" or "duration" element describes; null otherwise.
    static Ptr Create(const QDomElement& element);

    virtual ~TaskExtension() = default;
    virtual TaskExtension* Clone() const = 0;
    virtual QString GetDisplayText() const = 0;
    virtual Type GetType() const = 0;
    virtual void FromXml(const QDomElement& element) = 0;
    virtual void ToXml(QDomElement& element) const = 0;
};

class TaskDuration : public TaskExtension {
public:
    TaskExtension* Clone() const override { return new TaskDuration(*this); }
    QString GetDisplayText() const override;
    Type GetType() const override { return Duration; }
    void FromXml(const QDomElement& element) override;
    void ToXml(QDomElement& element) const override;

    QTime time{0, 0};  // 00:00:00 is "auto"
};

class TaskExtensionTransform : public TaskExtension {
public:
    // A copy shares the settings object of the original.
    TaskExtension* Clone() const override { return new TaskExtensionTransform(*this); }
    QString GetDisplayText() const override { return QStringLiteral("Transformers"); }
    Type GetType() const override { return TransformConfig; }
    void FromXml(const QDomElement& element) override;
    void ToXml(QDomElement& element) const override;

    std::shared_ptr<OmekTransformSettings> settings;
};

}  // namespace cms
