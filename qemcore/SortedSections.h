// QemCore::SortedSectionsList: the sections of a table header in sort
// priority (first entry = primary key), each with its column and order.
// The widgets' multi-sort header hands it out and the content system's
// marker model sorts by it, so it lives below both.
#pragma once

#include <QList>
#include <QPair>
#include <Qt>

namespace QemCore {

typedef QList<QPair<int, Qt::SortOrder>> SortedSectionsList;

}  // namespace QemCore
