// A newsroom on loopback for a MOS device under test: the device's
// settings that point it at the newsroom peer, and pieces of running order
// RO1 as the newsroom sends them (a story of one video item, an element
// action on the running order), and RO1 of three stories loaded.
#pragma once

#include "broadcast/lib/values/ProxySettings.h"
#include "testing/mos/MosNcs.h"

#include <QString>

#include <gtest/gtest.h>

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

// Running order RO1 of the stories S1, S2 and S3 (a.mxf, b.mxf, c.mxf)
// created and made ready by the newsroom of fixture n, and loaded: the
// engine holds the three clips and its channel clock is held. The fixture
// gives the roStatus of a request (Status), waits for the channel to be
// idle (Idle), names the engine's clips (EngineNames) and holds the test
// engine (engine.engine).
template <class Newsroom>
::testing::AssertionResult LoadThreeStories(Newsroom& n)
{
    const QString created =
        n.Status("<roCreate><roID>RO1</roID><roSlug>Show</roSlug>" + MosStory("S1", "/media/a.mxf") +
                 MosStory("S2", "/media/b.mxf") + MosStory("S3", "/media/c.mxf") + "</roCreate>");
    if (created != QLatin1String("OK"))
        return ::testing::AssertionFailure() << "roCreate: " << created.toStdString();
    const QString ready = n.Status("<roReadyToAir><roID>RO1</roID><roAir>READY</roAir></roReadyToAir>");
    if (ready != QLatin1String("OK"))
        return ::testing::AssertionFailure() << "roReadyToAir: " << ready.toStdString();
    if (!n.Idle([&] { return n.EngineNames().size() == 3; }))
        return ::testing::AssertionFailure() << "the engine holds " << n.EngineNames().size() << " clips";
    n.engine.engine.HoldChannelClock(true);
    return ::testing::AssertionSuccess();
}

}  // namespace qemtest
