// Pieces of a newsroom's running order RO1 as a MOS peer sends them: a
// story of one video item, and an element action on the running order.
#pragma once

#include <QString>

namespace qemtest {

// A story whose one item plays the file at path: 100 frames from its start.
inline QString MosStory(const char* id, const char* path)
{
    const QString story = QString::fromLatin1(id);
    return "<story><storyID>" + story + "</storyID><storySlug>" + story + " slug</storySlug><item><itemID>" + story +
           "-1</itemID><itemSlug>" + story + "</itemSlug><objID>O" + story +
           "</objID><mosID>video.mos</mosID><objPaths><objPath techDescription=\"MXF\">" + QString::fromLatin1(path) +
           "</objPath></objPaths><itemEdStart>0</itemEdStart><itemEdDur>100</itemEdDur></item></story>";
}

// The element action operation on running order RO1, of the target and
// source elements given as their XML.
inline QString MosAction(const char* operation, const QString& target, const QString& source)
{
    return QStringLiteral("<roElementAction operation=\"%1\"><roID>RO1</roID><element_target>%2</element_target>"
                          "<element_source>%3</element_source></roElementAction>")
        .arg(QString::fromLatin1(operation), target, source);
}

}  // namespace qemtest
