#include "qemcore/AbstractContainerPath.h"

namespace QemCore {

AbstractContainerPath::AbstractContainerPath(const QString& text)
{
    Parse(text);
}

QPair<QString, int> AbstractContainerPath::ParseLevel(const QString& levelText)
{
    const QStringList pieces = levelText.split(QLatin1Char('['));
    if (pieces.size() == 1)
        return {pieces.front(), -1};
    const QString digits = pieces.at(1).section(QLatin1Char(']'), 0, 0);
    bool ok = false;
    const int index = digits.toInt(&ok, 10);
    return {pieces.front(), ok ? index : 0};
}

void AbstractContainerPath::Parse(const QString& text)
{
    mNames.clear();
    mIndexes.clear();
    if (text.isEmpty())
        return;
    const QString rest = text.startsWith(QLatin1Char('/')) ? text.mid(1) : text;
    for (const QString& part : rest.split(QLatin1Char('/'))) {
        const auto level = ParseLevel(part);
        mNames.append(level.first);
        mIndexes.append(level.second);
    }
}

QString AbstractContainerPath::LevelText(int level) const
{
    if (level < 0 || level >= Size())
        return QString();
    if (mIndexes.at(level) == -1)
        return mNames.at(level);
    return QStringLiteral("%1[%2]").arg(mNames.at(level)).arg(mIndexes.at(level));
}

QPair<QString, int> AbstractContainerPath::Level(int level) const
{
    if (level < 0 || level >= Size())
        return {QString(), 0};
    return {mNames.at(level), mIndexes.at(level) == -1 ? 0 : mIndexes.at(level)};
}

QString AbstractContainerPath::ToString() const
{
    QString text;
    for (int i = 0; i < Size(); ++i) {
        text += QLatin1Char('/') + mNames.at(i);
        if (mIndexes.at(i) != -1)
            text += QStringLiteral("[%1]").arg(mIndexes.at(i), 10, 10, QLatin1Char('0'));
    }
    return text;
}

void AbstractContainerPath::Append(const QString& levelText)
{
    const auto level = ParseLevel(levelText);
    mNames.append(level.first);
    mIndexes.append(level.second);
}

void AbstractContainerPath::Prepend(const QString& levelText)
{
    const auto level = ParseLevel(levelText);
    mNames.prepend(level.first);
    mIndexes.prepend(level.second);
}

void AbstractContainerPath::SetLevel(int level, const QString& levelText)
{
    if (level < 0 || level >= Size())
        return;
    const auto parsed = ParseLevel(levelText);
    mNames[level] = parsed.first;
    mIndexes[level] = parsed.second;
}

bool AbstractContainerPath::Matches(const AbstractContainerPath& other, bool strictIndexes) const
{
    if (Size() != other.Size())
        return false;
    const QString any = QStringLiteral("*");
    for (int i = 0; i < Size(); ++i) {
        if (mNames.at(i) != any && other.mNames.at(i) != any && mNames.at(i) != other.mNames.at(i))
            return false;
        if (strictIndexes && mIndexes.at(i) != -1 && other.mIndexes.at(i) != -1 &&
            mIndexes.at(i) != other.mIndexes.at(i))
            return false;
    }
    return true;
}

}  // namespace QemCore
