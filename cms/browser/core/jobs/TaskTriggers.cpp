// The triggers of tasks: time triggers (now, once, daily, weekly, custom
// interval) and file triggers (new or changed file), read from and written
// into "event" elements and described in one line of user text.
#include "cms/browser/core/jobs/TaskTypes.h"

#include <QCoreApplication>
#include <QDateTime>

#include <ctime>

namespace cms {

namespace {

// Reads task triggers from "event" elements, writes them back and describes them in translated
// text. TaskEventType::Create picks the class by the "type" attribute, and FromElement stores the
// element before the class reads its own attributes in FromXml. Time and file triggers hold two
// states: the one last read, and the working one that ToXml and GetDisplayText use. The raw texts
// are kept as well, so that an unrecognised trigger can still be shown as it was received.
QString Tr(const char* text)
{
    return QCoreApplication::translate("TaskEventType", text);
}

const QString kUnknownText = QStringLiteral("<unknown>");

// Reads exactly "yyyyMMddHHmmss"; false when it is not a valid local moment.
bool ReadStart(const QString& text, QDate& date, QTime& time)
{
    // The exact length is checked first, so the fixed positions below exist in the text.
    if (text.size() != 14)
        return false;
    const int year = DecimalDigits(text, 0, 4), month = DecimalDigits(text, 4, 2), day = DecimalDigits(text, 6, 2);
    const int hour = DecimalDigits(text, 8, 2), minute = DecimalDigits(text, 10, 2), second = DecimalDigits(text, 12, 2);
    // A negative part counts as unreadable. The calendar is checked too: "20240229120000" passes,
    // "20230229120000" does not. Date and time are set only on success, so a failure leaves the
    // caller's values alone.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 ||
        !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return false;
    date = QDate(year, month, day);
    time = QTime(hour, minute, second);
    return true;
}

}  // namespace

// --- Base -------------------------------------------------------------------------------

TaskEventType::TaskEventType() : mElement(std::make_shared<QDomElement>()) {}
// Each trigger has its own QDomElement object, so giving one copy another element does not affect
// the other. Until then both handles refer to the same DOM node, and a change to its attributes
// shows in both.
TaskEventType::TaskEventType(const TaskEventType& other) : mElement(std::make_shared<QDomElement>(*other.mElement)) {}
TaskEventType& TaskEventType::operator=(const TaskEventType& other)
{
    *mElement = *other.mElement;
    return *this;
}

QString TaskEventType::GetTypeName() const
{
    switch (GetType()) {
    case TypeFile: return QStringLiteral("file");
    case TypeTime: return QStringLiteral("time");
    default: return QStringLiteral("unknown");
    }
}

// The base offers no choices and does not clear the list, unlike the overrides, which empty it
// first.
void TaskEventType::GetKindChoices(KindChoices&) const {}

const QDomElement& TaskEventType::Element() const
{
    // The reference is valid as long as the trigger lives; FromElement and assignment change the
    // element behind it.
    return *mElement;
}

// The caller owns the returned object. Null is returned only for a null element or another tag; an
// unknown "type" gives a TaskEventTypeUnknown that still holds its element.
TaskEventType* TaskEventType::Create(const QDomElement& element)
{
    if (element.isNull() || element.tagName() != QLatin1String("event"))
        return nullptr;
    const QString type = element.attribute(QStringLiteral("type"));
    TaskEventType* trigger = nullptr;
    if (type == QLatin1String("time"))
        trigger = new TaskEventTypeTime;
    else if (type == QLatin1String("file"))
        trigger = new TaskEventTypeFile;
    else
        trigger = new TaskEventTypeUnknown;
    trigger->FromElement(element);
    return trigger;
}

void TaskEventType::FromElement(const QDomElement& element)
{
    *mElement = element;
    FromXml(element);
}

// --- Time ---------------------------------------------------------------------------------

TaskSchedule TaskEventTypeTime::DefaultSchedule(const QDateTime& now)
{
    TaskSchedule schedule;
    const int hour = now.time().hour();
    // Proposes the next full hour: 14:25 gives 15:00 on the same day. From 23:00 on this is
    // midnight of the next day, as hour 24 would make an invalid QTime.
    if (hour == 23) {
        schedule.date = now.date().addDays(1);
        schedule.time = QTime(0, 0, 0);
    } else {
        schedule.date = now.date();
        schedule.time = QTime(hour + 1, 0, 0);
    }
    return schedule;
}

namespace {

QDateTime LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    // std::tm counts years from 1900 and months from 0, while QDate expects the full year and
    // months from 1.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec));
}

}  // namespace

// mScheduleRead copies mSchedule, and members are initialised in the order of their declaration,
// so mSchedule has to be declared first.
TaskEventTypeTime::TaskEventTypeTime() : mSchedule(DefaultSchedule(LocalNow())), mScheduleRead(mSchedule) {}

void TaskEventTypeTime::FromXml(const QDomElement& element)
{
    // A missing "start" is kept as a null text, which GetDisplayText uses to decide whether there
    // is a received text to show.
    mStartText = element.hasAttribute(QStringLiteral("start")) ? element.attribute(QStringLiteral("start")) : QString();
    mIntervalText = element.attribute(QStringLiteral("interval"));

    QDate date;
    QTime time;
    const bool startValid = ReadStart(mStartText, date, time);
    // With an invalid start the former date and time stay, on a first read the next full hour from
    // the constructor. A "daily" trigger without a readable start therefore still has a complete
    // schedule.
    if (startValid) {
        mScheduleRead.date = date;
        mScheduleRead.time = time;
    }

    if (mIntervalText == QLatin1String("now")) {
        mScheduleRead.kind = Now;
    } else if (mIntervalText == QLatin1String("single")) {
        mScheduleRead.kind = Single;
    } else if (mIntervalText == QLatin1String("daily")) {
        mScheduleRead.kind = Daily;
    } else if (mIntervalText == QLatin1String("weekly")) {
        mScheduleRead.kind = Weekly;
    } else {
        bool ok = false;
        // The names are tested before the number. "86400" and "604800" become Daily and Weekly, so
        // they are written back as names; "3600" becomes a custom interval of 3600 seconds.
        const qlonglong seconds = mIntervalText.toLongLong(&ok);
        // A negative interval is as unreadable as letters: it would be
        // written back as a huge unsigned number.
        if (ok && seconds > 0) {
            if (seconds == 86400) {
                mScheduleRead.kind = Daily;
            } else if (seconds == 604800) {
                mScheduleRead.kind = Weekly;
            } else {
                mScheduleRead.kind = CustomInterval;
                // The interval is set for this kind only; the other kinds leave the former number
                // in place, so it has a meaning only together with CustomInterval.
                mScheduleRead.interval = seconds;
            }
        } else if (!mIntervalText.isEmpty() && !ok) {
            // Covers text such as "abc" and numbers too large for 64 bits, for which toLongLong
            // reports failure too. An empty text also fails to convert but is meant to reach the
            // last branch.
            mScheduleRead.kind = Unrecognised;
        } else if (ok && seconds < 0) {
            mScheduleRead.kind = Unrecognised;
        } else {
            // No interval, or 0: once at a valid start, else now.
            mScheduleRead.kind = startValid ? Single : Now;
        }
    }
    // The working schedule is replaced only after all parts are read, which also discards edits
    // made since the last read.
    mSchedule = mScheduleRead;
}

void TaskEventTypeTime::ToXml(QDomElement& element) const
{
    // Neither attribute is touched, so whatever the element already holds stays instead of being
    // replaced by a guess.
    if (mSchedule.kind == Unrecognised)
        return;
    QString start = mSchedule.date.toString(QStringLiteral("yyyyMMdd")) + mSchedule.time.toString(QStringLiteral("HHmmss"));
    QString interval;
    switch (mSchedule.kind) {
    // Now and Single are told apart by the start alone, as both write an empty interval. On
    // reading, an empty start gives Now and a valid one gives Single, by the last branch of
    // FromXml.
    case Now: start.clear(); break;
    case Single: break;
    case Daily: interval = QStringLiteral("daily"); break;
    case Weekly: interval = QStringLiteral("weekly"); break;
    // FromXml lets only positive intervals through, so the cast to unsigned does not change a
    // number that was read.
    case CustomInterval: interval = QString::number(static_cast<quint64>(mSchedule.interval)); break;
    default: interval = kUnknownText; break;
    }
    element.setAttribute(QStringLiteral("start"), start);
    element.setAttribute(QStringLiteral("interval"), interval);
}

QString TaskEventTypeTime::GetDisplayText() const
{
    QString when = mSchedule.date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                   mSchedule.time.toString(QStringLiteral("HH:mm:ss"));
    QString what;
    switch (mSchedule.kind) {
    case Now: what = Tr("now"); break;
    case Single: what = Tr("single"); break;
    case Daily: what = Tr("daily"); break;
    case Weekly: what = Tr("weekly"); break;
    case Monthly: what = Tr("monthly"); break;
    case CustomInterval: {
        // Each remainder drops the larger units: 90061 seconds give 1d 1h 1m 1s, and 5400 seconds
        // give 0d 1h 30m 0s.
        const qint64 seconds = mSchedule.interval;
        what = Tr("every %1d %2h %3m %4s")
                   .arg(seconds / 86400)
                   .arg(seconds % 86400 / 3600)
                   .arg(seconds % 3600 / 60)
                   .arg(seconds % 60);
        break;
    }
    case Unrecognised:
        // Shows the received texts in place of the schedule, whose date may be just the default. A
        // start of "2024" with the interval "abc" reads "2024 (abc)".
        if (!mStartText.isNull()) {
            when = mStartText;
            what = mIntervalText.isEmpty() ? QStringLiteral("???") : mIntervalText;
        } else {
            what = kUnknownText;
        }
        break;
    default: what = kUnknownText; break;
    }
    // Both texts are passed in one arg call because they can come straight from the XML. With two
    // chained calls, a "%2" inside the start text would be replaced by the interval.
    return Tr("%1 (%2)").arg(when, what);
}

void TaskEventTypeTime::GetKindChoices(KindChoices& choices) const
{
    choices.clear();
    // Tests the schedule as read, not the working one, so "Unknown" stays on offer after another
    // kind has been chosen. Each choice pairs the text with the number of its kind.
    if (mScheduleRead.kind == Unrecognised)
        choices << qMakePair(Tr("Unknown"), std::int32_t(Unrecognised));
    choices << qMakePair(Tr("Now"), std::int32_t(Now)) << qMakePair(Tr("Single Event"), std::int32_t(Single))
            << qMakePair(Tr("Daily"), std::int32_t(Daily)) << qMakePair(Tr("Weekly"), std::int32_t(Weekly))
            << qMakePair(Tr("Custom Interval"), std::int32_t(CustomInterval));
}

// --- File -----------------------------------------------------------------------------------

void TaskEventTypeFile::FromXml(const QDomElement& element)
{
    // The raw text is kept for GetDisplayText, which shows it when the event is not recognised.
    mFileEventText = element.attribute(QStringLiteral("fileevent"));
    if (mFileEventText == QLatin1String("new"))
        mKindRead = FileNew;
    else if (mFileEventText == QLatin1String("changed"))
        mKindRead = FileChanged;
    else
        mKindRead = Unrecognised;
    mKind = mKindRead;
}

void TaskEventTypeFile::ToXml(QDomElement& element) const
{
    // An unrecognised event sets no attribute, so a value already on the element is preserved.
    if (mKind == FileNew)
        element.setAttribute(QStringLiteral("fileevent"), QStringLiteral("new"));
    else if (mKind == FileChanged)
        element.setAttribute(QStringLiteral("fileevent"), QStringLiteral("changed"));
}

QString TaskEventTypeFile::GetDisplayText() const
{
    switch (mKind) {
    case FileNew: return Tr("On file new");
    case FileChanged: return Tr("On file changed");
    case Unrecognised:
        // A missing or empty "fileevent" has no text worth showing and gets the fixed one below.
        if (!mFileEventText.isEmpty())
            return Tr("unknown type: %1").arg(mFileEventText);
        return QStringLiteral("<unknown file event>");
    default: return QStringLiteral("<unknown file event>");
    }
}

void TaskEventTypeFile::GetKindChoices(KindChoices& choices) const
{
    choices.clear();
    // As with time triggers, the state as read decides whether "Unknown" is offered, not the
    // present choice.
    if (mKindRead == Unrecognised)
        choices << qMakePair(Tr("Unknown"), std::int32_t(Unrecognised));
    choices << qMakePair(Tr("New"), std::int32_t(FileNew));
}

// --- Unknown --------------------------------------------------------------------------------

QString TaskEventTypeUnknown::GetDisplayText() const
{
    return Tr("unknown event");
}

}  // namespace cms
