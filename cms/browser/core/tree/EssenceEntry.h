// One essence file (or link) of a content, as the content resolution reads it
// from a peer's answer. A content node owns the records of its essence list
// and deletes them with itself; the content tree touches no field.
#pragma once

#include <QHash>
#include <QString>

namespace cms {

struct EssenceEntry {
    bool missing = false;
    QString path;      // the essence's name, or the link's path
    QString fileName;  // the last component of the essence's name, or the link's id
    QString type;      // the essence's type, or the link's type in lower case
    QHash<QString, QString> properties;
};

}  // namespace cms
