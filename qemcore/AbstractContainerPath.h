// Paths and patterns of the parameter container model: slash-separated
// levels, each a name with an optional index in brackets that picks one of
// several siblings of that name ("/video[1]/gain"). In a pattern a level may
// be "*" (every child) or lack its index (every child of that name).
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace QemCore {

class AbstractContainerPath {
public:
    AbstractContainerPath() = default;
    // Parses text: one leading "/" is dropped, the rest split at every "/"
    // (empty parts kept); a level "name[index]" reads the index up to the
    // first "]" (0 when it is not a number), a level without "[" has none.
    explicit AbstractContainerPath(const QString& text);

    void Parse(const QString& text);

    int Size() const { return mNames.size(); }
    bool IsLast(int level) const { return Size() == level + 1; }
    // "name" or "name[index]"; empty for a level that does not exist.
    QString LevelText(int level) const;
    // Name and index of a level, a missing index read as 0.
    QPair<QString, int> Level(int level) const;
    // Canonical text: "/name" per level, "[%010d]" after names with an index.
    QString ToString() const;

    void Append(const QString& levelText);
    void Prepend(const QString& levelText);
    // Replaces level i; nothing for i beyond the last level.
    void SetLevel(int level, const QString& levelText);
    // The same with the name and index of a level (-1: no index) given
    // apart, as the tree walks make them.
    void AppendLevel(const QString& name, int index);
    void PrependLevel(const QString& name, int index);
    void SetLevel(int level, const QString& name, int index);

    // This path as a pattern against other: the same number of levels, equal
    // names wherever neither side is "*", and with strictIndexes equal
    // indexes wherever both sides carry one.
    bool Matches(const AbstractContainerPath& other, bool strictIndexes) const;

private:
    static QPair<QString, int> ParseLevel(const QString& levelText);

    QStringList mNames;
    QList<int> mIndexes;  // -1: the level has no index
};

// The name matching of the model's bindings: an atom or binding name read as
// a pattern.
using AtomNamePattern = AbstractContainerPath;

}  // namespace QemCore
