// The jobs of tasks: read from and written into "job" elements, and built
// from command-line style arguments.
#include "cms/browser/core/jobs/TaskTypes.h"

#include <stdexcept>

namespace cms {

namespace {

// Reads the jobs of tasks from "job" elements, writes them back and fills them from argument
// lists. TaskJobType::Create chooses the class by the "type" attribute, and FromElement reads the
// common attributes before FromXml reads those of the class. Jobs with a source, or a source and a
// destination, keep each of these twice: as last read or built, and as the working value that
// ToXml writes and Reset restores. Parsing arguments consumes them from the list, so the source
// has to be taken before the destination.
const QString kSrc = QStringLiteral("src");
const QString kDest = QStringLiteral("dest");
const QString kContent = QStringLiteral("content");
const QString kFolder = QStringLiteral("folder");

// "content" when present, else "folder" (empty when both are missing).
QString ReadPath(const QDomElement& element)
{
    // A null element has no attributes, so a missing "src" or "dest" child gives an empty path and
    // no error.
    return element.hasAttribute(kContent) ? element.attribute(kContent) : element.attribute(kFolder);
}

std::uint32_t ReadUnsigned(const QString& text)
{
    // Text that is empty, negative, not a number or too large for 32 bits counts as 0.
    bool ok = false;
    const uint value = text.toUInt(&ok);
    return ok ? value : 0;
}

// The first child of that name, made and appended when there is none.
QDomElement ChildToWrite(QDomElement& element, const QString& name)
{
    // QDomElement is a handle to a shared node, so what callers set on the returned child ends up
    // in the tree. Reusing the child keeps attributes that the caller does not set.
    QDomElement child = element.firstChildElement(name);
    if (child.isNull()) {
        child = element.ownerDocument().createElement(name);
        element.appendChild(child);
    }
    return child;
}

void WritePath(QDomElement& element, const QString& path)
{
    // The trailing slash alone decides: "a/b/" is written as a folder, "a/b" as content. An empty
    // path goes into "content".
    element.setAttribute(path.endsWith(QLatin1Char('/')) ? kFolder : kContent, path);
}

// Removes and returns the first argument that is no option, with '\' as '/';
// null when there is none.
QString TakePath(QStringList& arguments)
{
    // An option's value has to be joined to it by '='. In "-start 5" the "5" is an argument of its
    // own and would be taken as a path.
    for (int i = 0; i < arguments.size(); ++i)
        if (!arguments.at(i).startsWith(QLatin1Char('-'))) {
            QString path = arguments.takeAt(i);
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
            return path;
        }
    return QString();
}

// Removes the first option of that name; its value after a '=' at index 2
// or later, empty when it has none. False when the option is not given.
bool TakeOption(QStringList& arguments, const QString& name, QString& value)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!argument.startsWith(QLatin1Char('-')))
            continue;
        const int equals = argument.indexOf(QLatin1Char('='));
        // "-start=100" has its '=' at index 6, which gives the name "-start" and the value "100".
        // In "-=x" it is at index 1, so the whole argument is compared as a name.
        const bool hasValue = equals >= 2;
        if ((hasValue ? argument.left(equals) : argument) != name)
            continue;
        // The value must be copied out before removeAt, because argument refers to the list's own
        // entry. A second option of the same name stays in the list.
        value = hasValue ? argument.mid(equals + 1) : QString();
        arguments.removeAt(i);
        return true;
    }
    return false;
}

}  // namespace

// Returns null only when the element is no "job". A type that matches none of the names exactly,
// case included, gives a TaskJobTypeUnknown, so such a job still keeps its element.
TaskJobType::Ptr TaskJobType::Create(const QDomElement& element)
{
    if (element.isNull() || element.tagName() != QLatin1String("job"))
        return nullptr;
    const QString type = element.attribute(QStringLiteral("type"));
    Ptr job;
    if (type == QLatin1String("defrag"))
        job = std::make_shared<TaskJobTypeDefrag>();
    else if (type == QLatin1String("delete"))
        job = std::make_shared<TaskJobTypeDelete>();
    else if (type == QLatin1String("copy"))
        job = std::make_shared<TaskJobTypeCopy>();
    else if (type == QLatin1String("move"))
        job = std::make_shared<TaskJobTypeMove>();
    else if (type == QLatin1String("scan"))
        job = std::make_shared<TaskJobTypeScan>();
    else if (type == QLatin1String("refresh"))
        job = std::make_shared<TaskJobTypeRefresh>();
    else if (type == QLatin1String("sync"))
        job = std::make_shared<TaskJobTypeSync>();
    else if (type == QLatin1String("rescan proxy watch folder"))
        job = std::make_shared<TaskJobTypeRescanProxyWatchFolder>();
    else if (type == QLatin1String("transform"))
        job = std::make_shared<TaskJobTypeTransform>();
    else
        job = std::make_shared<TaskJobTypeUnknown>();
    job->FromElement(element);
    return job;
}

void TaskJobType::FromElement(const QDomElement& element)
{
    // Stored before FromXml runs, so the reader of a class can already rely on the element and the
    // run-as fields. The copy refers to the same DOM node, not to a duplicate of it.
    mElement = element;
    mRunAsUser = element.attribute(QStringLiteral("runasuser"));
    mRunAsPassword = element.attribute(QStringLiteral("runaspass"));
    FromXml(element);
}

void TaskJobType::BuildFromArguments(QStringList&)
{
    // The default for job types that do not support arguments; those that do override it and do
    // not call it.
    throw std::runtime_error("Job cannot be built via command line arguments!");
}

void TaskJobTypeFile_Source::FromXml(const QDomElement& element)
{
    const QDomElement src = element.firstChildElement(kSrc);
    Source source;
    source.path = ReadPath(src);
    source.peerId = src.attribute(QStringLiteral("peerid"));
    source.peerName = src.attribute(QStringLiteral("peername"), QStringLiteral("???"));
    // A missing "start" means the beginning and a missing "len" means up to the end. An unreadable
    // "len" becomes 0 instead, which gives an empty range.
    source.start = ReadUnsigned(src.attribute(QStringLiteral("start"), QStringLiteral("0")));
    const std::uint32_t length =
        ReadUnsigned(src.attribute(QStringLiteral("len"), QString::number(EndOfSource)));
    // Added in 64 bits because start plus length can exceed 32 bits; the sum is then capped at
    // EndOfSource. Start 100 and len 50 give the end 150, while without "len" the sum reaches the
    // cap for every start.
    const std::uint64_t end = std::uint64_t(source.start) + length;
    source.end = end < EndOfSource ? static_cast<std::uint32_t>(end) : EndOfSource;
    // Both copies are set, so a read also discards edits made to the working value.
    mSourceRead = source;
    mSource = source;
}

void TaskJobTypeFile_Source::ToXml(QDomElement& element) const
{
    QDomElement src = ChildToWrite(element, kSrc);
    WritePath(src, mSource.path);
    src.setAttribute(QStringLiteral("peerid"), mSource.peerId);
    src.setAttribute(QStringLiteral("peername"), mSource.peerName);
    // Start 0 and an open end are what FromXml assumes by default, so no attribute is set for
    // them. The end is written as a length: 100 to 150 gives len="50". The check against start
    // keeps the unsigned subtraction from wrapping.
    if (mSource.start != 0)
        src.setAttribute(QStringLiteral("start"), QString::number(mSource.start));
    if (mSource.end != EndOfSource && mSource.end >= mSource.start)
        src.setAttribute(QStringLiteral("len"), QString::number(mSource.end - mSource.start));
    // Runs last, when the child already carries the path, the peer and the range.
    WriteSourceExtras(src);
}

void TaskJobTypeFile_Source::BuildFromArguments(QStringList& arguments)
{
    // The range is reset first, so that a job built a second time does not keep limits from the
    // former arguments. The peer fields are left alone.
    mSource.start = mSourceRead.start = 0;
    mSource.end = mSourceRead.end = EndOfSource;
    const QString path = TakePath(arguments);
    // Each value goes into both copies, which makes Reset return to the job as built.
    mSource.path = mSourceRead.path = path;
    if (path.isNull())
        throw std::runtime_error("No source path detected!");
    QString value;
    if (TakeOption(arguments, QStringLiteral("-start"), value)) {
        bool ok = false;
        const uint start = value.toUInt(&ok);
        // "-start" without '=' arrives here with an empty value and is refused, unlike an
        // unreadable attribute in FromXml, which counts as 0.
        if (!ok)
            throw std::runtime_error("Invalid value for parameter -start.");
        mSource.start = mSourceRead.start = start;
    }
    if (TakeOption(arguments, QStringLiteral("-end"), value)) {
        bool ok = false;
        const uint end = value.toUInt(&ok);
        if (!ok)
            throw std::runtime_error("Invalid value for parameter -end.");
        // Needs -start to be handled already, whatever the order in the list. An equal end is
        // allowed and gives an empty range.
        if (end < mSource.start)
            throw std::runtime_error("Parameter -end must be greater or equal to -start.");
        mSource.end = mSourceRead.end = end;
    }
}

void TaskJobTypeFile_Source_Dest::FromXml(const QDomElement& element)
{
    TaskJobTypeFile_Source::FromXml(element);
    const QDomElement dest = element.firstChildElement(kDest);
    Destination destination;
    destination.path = ReadPath(dest);
    destination.peerId = dest.attribute(QStringLiteral("peerid"));
    destination.peerName = dest.attribute(QStringLiteral("peername"), QStringLiteral("???"));
    destination.defrag = dest.attribute(QStringLiteral("defrag"), QStringLiteral("0")) == QLatin1String("1");
    const QString overwrite = dest.attribute(QStringLiteral("overwrite"), QStringLiteral("-1"));
    // Three states: 1 for "1", 2 for "0" and 0 for a missing or other value. ToXml reverses this
    // and sets no attribute for 0.
    destination.overwrite = overwrite == QLatin1String("1") ? 1 : overwrite == QLatin1String("0") ? 2 : 0;
    mDestRead = destination;
    mDest = destination;
}

void TaskJobTypeFile_Source_Dest::ToXml(QDomElement& element) const
{
    TaskJobTypeFile_Source::ToXml(element);
    QDomElement dest = ChildToWrite(element, kDest);
    WritePath(dest, mDest.path);
    dest.setAttribute(QStringLiteral("peerid"), mDest.peerId);
    dest.setAttribute(QStringLiteral("peername"), mDest.peerName);
    dest.setAttribute(QStringLiteral("defrag"), mDest.defrag ? QStringLiteral("1") : QStringLiteral("0"));
    if (mDest.overwrite == 1)
        dest.setAttribute(QStringLiteral("overwrite"), QStringLiteral("1"));
    else if (mDest.overwrite == 2)
        dest.setAttribute(QStringLiteral("overwrite"), QStringLiteral("0"));
    WriteDestinationExtras(dest);
}

void TaskJobTypeFile_Source_Dest::BuildFromArguments(QStringList& arguments)
{
    // The base class takes the first path, so the next path found is the destination. Options may
    // stand anywhere between them.
    TaskJobTypeFile_Source::BuildFromArguments(arguments);
    const QString path = TakePath(arguments);
    mDest.path = mDestRead.path = path;
    if (path.isNull())
        throw std::runtime_error("No destination path detected!");
    // A job built from arguments always starts with overwrite 1; no option changes it here.
    mDest.overwrite = mDestRead.overwrite = 1;
    QString ignored;
    // Only the presence of -defrag counts; a value after '=' is dropped.
    mDest.defrag = mDestRead.defrag = TakeOption(arguments, QStringLiteral("-defrag"), ignored);
}

void TaskJobTypeFile_Source_Dest::Reset()
{
    // Source and destination are restored together, so the job never mixes a restored source with
    // an edited destination.
    TaskJobTypeFile_Source::Reset();
    mDest = mDestRead;
}

}  // namespace cms
