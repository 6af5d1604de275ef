// cms::MetadataDisplayNames: the process-wide table from metadata keys (plain
// attribute names, dotted header field keys and ".group." captions) to the
// translated labels that a metadata view shows.
#pragma once

#include <QHash>
#include <QString>

namespace cms {

// The table; empty until the content system's first start-up fills it.
const QHash<QString, QString>& MetadataDisplayNames();

// Fills the table unless it already holds an entry.
void FillMetadataDisplayNames();

}  // namespace cms
