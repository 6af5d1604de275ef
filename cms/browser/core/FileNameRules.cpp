#include "cms/browser/core/FileNameRules.h"

#include <QRegularExpression>
#include <QStringList>

namespace cms {

namespace {

const QRegularExpression& FramePattern()
{
    static const QRegularExpression pattern(QStringLiteral("%(\\d*)d"));
    return pattern;
}

// The last match of the placeholder in text; an invalid match when none.
QRegularExpressionMatch LastFramePattern(const QString& text)
{
    QRegularExpressionMatch last;
    QRegularExpressionMatchIterator it = FramePattern().globalMatch(text);
    while (it.hasNext())
        last = it.next();
    return last;
}

}  // namespace

QString GetFileName(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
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
    return FramePattern().match(text).hasMatch();
}

QString ApplyFrameNumber(QString& text, qint64 number)
{
    const QRegularExpressionMatch match = LastFramePattern(text);
    if (!match.hasMatch())
        return text;
    const int width = match.captured(1).isEmpty() ? 0 : match.captured(1).toInt();
    QString digits = QString::number(number);
    if (width > digits.size())
        digits = QString(width - digits.size(), QLatin1Char('0')) + digits;
    text.replace(match.capturedStart(), match.capturedLength(), digits);
    return text;
}

QString EscapeOutsideFramePattern(const QString& text)
{
    if (text.isEmpty())
        return text;
    const QString percent = QStringLiteral("%");
    const QString doubled = QStringLiteral("%%");
    const QRegularExpressionMatch match = LastFramePattern(text);
    if (match.hasMatch() && match.capturedStart() > text.lastIndexOf(QLatin1Char('/'))) {
        QString before = text.left(match.capturedStart());
        QString after = text.mid(match.capturedEnd());
        return before.replace(percent, doubled) + match.captured(0) + after.replace(percent, doubled);
    }
    QString all = text;
    return all.replace(percent, doubled);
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
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() >= 2 && parts.at(0).startsWith(InterplayPathPrefix(false), Qt::CaseInsensitive))
        return parts.at(1);
    return QString();
}

}  // namespace cms
