#include "qemcore/FileNameRules.h"

#include <QObject>
#include <QRegularExpression>
#include <QStringList>

namespace QemCore {

namespace {

const char* const kAudioExtensions[] = {".wav", ".aif", ".aiff", ".mp1", ".mp2", ".mp3", ".rf64", ".aac", ".ac3"};
const char* const kVideoExtensions[] = {".avi",  ".zolt", ".mov", ".mpeg", ".mpg", ".m1v",  ".m2v",  ".m4v",
                                        ".mp4",  ".mts",  ".ts",  ".vob",  ".mxf", ".gxf",  ".omf",  ".r3d",
                                        ".dv",   ".dif",  ".wmv", ".cine", ".mpgx", ".lxf", ".scc", ".metadata"};

template <std::size_t N>
bool EndsWithOneOf(const QString& name, const char* const (&extensions)[N])
{
    for (const char* extension : extensions)
        if (name.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    return false;
}

const QRegularExpression& FramePlaceholder()
{
    static const QRegularExpression expression(QStringLiteral("%\\d*d"));
    return expression;
}

// The last placeholder of text; no match when there is none.
QRegularExpressionMatch LastPlaceholder(const QString& text)
{
    QRegularExpressionMatch match;
    text.lastIndexOf(FramePlaceholder(), -1, &match);
    return match;
}

QString DoublePercents(QString text)
{
    return text.replace(QLatin1Char('%'), QLatin1String("%%"));
}

}  // namespace

bool IsAudioFile(const QString& fileName)
{
    return EndsWithOneOf(fileName, kAudioExtensions);
}

bool IsVideoFile(const QString& fileName)
{
    return EndsWithOneOf(fileName, kVideoExtensions);
}

QString GetFileName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString GetFileExtension(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || path.lastIndexOf(QLatin1Char('/')) > dot)
        return QString();
    return path.mid(dot + 1);
}

bool HasFramePattern(const QString& text)
{
    return text.contains(FramePlaceholder());
}

QString& ApplyFrameNumber(QString& text, qint64 number)
{
    const QRegularExpressionMatch match = LastPlaceholder(text);
    if (!match.hasMatch())
        return text;
    // The digits between '%' and 'd', read with saturation so that a huge
    // field cannot ask for more than the widest padding.
    const QStringRef digits = match.capturedRef().mid(1, match.capturedLength() - 2);
    int width = 0;
    for (const QChar c : digits)
        width = std::min(width * 10 + (c.unicode() - '0'), kMaxFrameNumberWidth);
    // As printf's "%0<width>d": the sign, then zeros up to the field width.
    const bool negative = number < 0;
    QString value = QString::number(number);
    if (negative)
        value.remove(0, 1);
    if (width > 0)
        value = value.rightJustified(width - (negative ? 1 : 0), QLatin1Char('0'));
    if (negative)
        value.prepend(QLatin1Char('-'));
    text.replace(match.capturedStart(), match.capturedLength(), value);
    return text;
}

QString EscapeOutsideFramePattern(const QString& text)
{
    if (text.isEmpty())
        return text;
    const QRegularExpressionMatch match = LastPlaceholder(text);
    if (match.hasMatch() && match.capturedStart() > text.lastIndexOf(QLatin1Char('/')))
        return DoublePercents(text.left(match.capturedStart())) + match.captured() +
               DoublePercents(text.mid(match.capturedEnd()));
    return DoublePercents(text);
}

QString MakeFramePattern(const QString& path, int& firstNumber)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash > 0 ? path.left(slash + 1) : QString();
    QString name = slash > 0 ? path.mid(slash + 1) : path;
    if (name.isEmpty() || HasFramePattern(name))
        return path;

    int end = name.lastIndexOf(QLatin1Char('.'));
    if (end < 0)
        end = name.size();
    while (end > 0 && !name.at(end - 1).isDigit())
        --end;
    if (end > 0) {
        int start = end;
        while (start > 0 && name.at(start - 1).isDigit())
            --start;
        if (start < end) {
            if (end - start > 9)
                start = end - 9;
            bool ok = false;
            const int value = name.midRef(start, end - start).toInt(&ok, 10);
            if (!ok) {
                // Digits of another script: not a frame number.
                firstNumber = 0;
                return path;
            }
            firstNumber = value;
            name.replace(start, end - start, QLatin1String("%0") + QString::number(end - start) + QLatin1Char('d'));
        }
    }
    return folder + name;
}

bool IsSequenceCandidate(const QString& path, const QSet<QString>& excludedExtensions)
{
    if (IsAudioFile(path) || IsVideoFile(path))
        return false;
    const QString extension = GetFileExtension(path).toUpper();
    return !extension.isEmpty() && !excludedExtensions.contains(extension);
}

QString ToSequencePattern(const QString& path, const QSet<QString>& excludedExtensions)
{
    if (!IsSequenceCandidate(path, excludedExtensions))
        return path;
    int firstNumber = 0;
    return MakeFramePattern(path, firstNumber);
}

QString InterplayPathPrefix(bool withSlash)
{
    return withSlash ? QStringLiteral("INTERPLAY:/") : QStringLiteral("INTERPLAY:");
}

bool IsInterplayPath(const QString& path)
{
    return path.startsWith(InterplayPathPrefix(true), Qt::CaseInsensitive);
}

QString GetInterplayDriveName(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (parts.size() >= 2 && parts.first().startsWith(InterplayPathPrefix(false), Qt::CaseInsensitive))
        return parts.at(1);
    return QString();
}

QString InterplayFileSystemName()
{
    return QStringLiteral("AVIDINTERPLAY");
}

QString AvidFosFileSystemName()
{
    return QStringLiteral("AVIDFOS");
}

QString PathMappingStatusText(int code, bool saving, bool translate, bool& isError)
{
    isError = true;
    if (code == 0) {
        isError = false;
        return QString();
    }
    const char* detail = "An internal error occured!";
    switch (code) {
    case 2:
    case 3:
        detail = "The file could not be opened for reading!";
        break;
    case 4:
        detail = "Path mapping configuration file does not exist.";
        isError = false;
        break;
    case 5:
        detail = "The file is not valid XML!";
        break;
    case 6:
        detail = "The file's content is invalid!";
        break;
    default:
        break;
    }
    const char* prefix = nullptr;
    if (saving)
        prefix = isError ? "Failed to save the path mapping configuration."
                         : "Saving the path mapping configuration was successful!";
    else
        prefix = isError ? "Failed to load the path mapping configuration."
                         : "Loading the path mapping configuration was successful!";
    if (translate)
        return QObject::tr(prefix) + QLatin1Char(' ') + QObject::tr(detail);
    return QLatin1String(prefix) + QLatin1Char(' ') + QLatin1String(detail);
}

}  // namespace QemCore
