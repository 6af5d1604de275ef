// A newsroom on loopback for a MOS device under test: the device's
// settings that point it at the newsroom peer, and pieces of running order
// RO1 as the newsroom sends them (a story of one video item, an element
// action on the running order).
#pragma once

#include "broadcast/lib/values/ProxySettings.h"
#include "testing/mos/MosNcs.h"

#include <QString>

namespace qemtest {

// The settings with the device listening on free loopback ports and
// reporting to the newsroom's report port on loopback.
inline bc::MOSSettings LoopbackMosSettings(bc::MOSSettings mos, quint16 newsroomReportPort)
{
    mos.mAddr = QStringLiteral("127.0.0.1");
    mos.mUpperPort = FreeLoopbackPort();
    mos.mLowerPort = FreeLoopbackPort();
    mos.mNcsAddr = QStringLiteral("127.0.0.1");
    mos.mNcsUpperPort = newsroomReportPort;
    mos.mNcsLowerPort = FreeLoopbackPort();
    return mos;
}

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
