/*
 * Keeps a path as two parallel lists, names and indexes, in which entry i of both describes level
 * i, so a method that changes one list changes the other in the same step. Text is cut into a name
 * and an index by ParseLevel, whether it is a whole path or a single level; the overloads that
 * take name and index apart skip that step and store both as given. The index -1 marks a level
 * without one, and text output and matching both branch on it.
 */
#include "qemcore/AbstractContainerPath.h"

namespace QemCore {

AbstractContainerPath::AbstractContainerPath(const QString& text)
{
    Parse(text);
}

QPair<QString, int> AbstractContainerPath::ParseLevel(const QString& levelText)
{
    // As splitting at every "[" (empty parts kept): the name is the first
    // piece, the index the second piece up to its first "]".
    const int open = levelText.indexOf(QLatin1Char('['));
    if (open < 0)
        return {levelText, -1};
    // A second "[" also ends the index: "a[1[2]" gives the piece "1", so name "a" and index 1.
    const int next = levelText.indexOf(QLatin1Char('['), open + 1);
    // The piece only refers into levelText and copies nothing; the length -1 takes everything up
    // to the end.
    QStringRef piece = levelText.midRef(open + 1, next < 0 ? -1 : next - open - 1);
    const int close = piece.indexOf(QLatin1Char(']'));
    if (close >= 0)
        piece = piece.left(close);
    bool ok = false;
    const int index = piece.toInt(&ok, 10);
    // toInt fails on an empty piece too, so "a[]" and "a[x]" both give index 0, not -1.
    return {levelText.left(open), ok ? index : 0};
}

void AbstractContainerPath::Parse(const QString& text)
{
    mNames.clear();
    mIndexes.clear();
    // Splitting an empty text would still yield one empty part, and so one unnamed level instead
    // of none.
    if (text.isEmpty())
        return;
    // Without this, "/a/b" would start with an empty level. The text "/" alone still gives one
    // level with an empty name.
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
    int length = 0;
    // 13 covers the slash, two brackets and ten digits of a level.
    for (int i = 0; i < Size(); ++i)
        length += mNames.at(i).size() + 13;
    text.reserve(length);
    for (int i = 0; i < Size(); ++i) {
        text += QLatin1Char('/');
        text += mNames.at(i);
        const int index = mIndexes.at(i);
        if (index == -1)
            continue;
        text += QLatin1Char('[');
        if (index >= 0) {
            const QString digits = QString::number(index);
            // Index 7 becomes "0000000007". No non-negative int has more than ten digits, so
            // nothing is cut.
            if (digits.size() < 10)
                text += QString(10 - digits.size(), QLatin1Char('0'));
            text += digits;
        } else {
            text += QStringLiteral("%1").arg(index, 10, 10, QLatin1Char('0'));
        }
        text += QLatin1Char(']');
    }
    return text;
}

void AbstractContainerPath::AppendLevel(const QString& name, int index)
{
    mNames.append(name);
    mIndexes.append(index);
}

void AbstractContainerPath::PrependLevel(const QString& name, int index)
{
    mNames.prepend(name);
    mIndexes.prepend(index);
}

void AbstractContainerPath::SetLevel(int level, const QString& name, int index)
{
    if (level < 0 || level >= Size())
        return;
    mNames[level] = name;
    mIndexes[level] = index;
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
