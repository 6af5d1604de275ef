// Test support of the settings records: documents from text, the text of an
// element, and an engine raster list.
#pragma once

#include "omek/io/Raster.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QTextStream>

#include <gtest/gtest.h>

namespace settingstest {

// The document of a text; the test fails when it is not well-formed.
inline QDomDocument Parse(const QString& text)
{
    QDomDocument document;
    QString error;
    EXPECT_TRUE(document.setContent(text, &error)) << error.toStdString();
    return document;
}

// An element's own XML without indentation.
inline QString Text(const QDomNode& node)
{
    QString text;
    QTextStream stream(&text);
    node.save(stream, -1);
    return text;
}

// A new document with an empty root element "r".
inline QDomDocument Empty()
{
    return Parse(QStringLiteral("<r/>"));
}

// Writes a record into a new root element "r" and returns its text.
template <typename Record>
QString Written(const Record& record)
{
    QDomDocument document = Empty();
    QDomElement root = document.documentElement();
    record.ToXml(root);
    return Text(root);
}

inline QemCore::Raster MakeRaster(int index, const char* name, int width, int height, double paspect, double fps,
                                  int fmode, int fdominance = 0, bool duallink = false, bool allowed = true)
{
    return QemCore::Raster(name, "group", "", index, width, height, paspect, fps, 48000.0, fmode, fdominance, 0, false,
                           false, false, false, allowed, false, false, duallink);
}

// A raster list as an engine reports it (indices not in list order).
inline QemCore::RasterList EngineRasters()
{
    QemCore::RasterList list;
    list.Add(MakeRaster(4, "SMPTE274/25I", 1920, 1080, 1.0, 25.0, 2, 1));
    list.Add(MakeRaster(1, "PAL", 720, 576, 4.0 / 3.0 * 576.0 / 720.0, 25.0, 2, 2));
    list.Add(MakeRaster(7, "SMPTE274/50P", 1920, 1080, 1.0, 50.0, 1));
    list.Add(MakeRaster(9, "SMPTE274/29.97I", 1920, 1080, 1.0, 30000.0 / 1001.0, 2, 1));
    list.Add(MakeRaster(11, "SMPTE296_50P", 1280, 720, 1.0, 50.0, 1, 0, true));
    list.Add(MakeRaster(12, "SMPTE274/25sF", 1920, 1080, 1.0, 25.0, 3, 0, false, false));
    list.Add(MakeRaster(14, "Slow 12.5", 1920, 1080, 1.0, 12.5, 1));
    list.Add(MakeRaster(15, "SMPTE274/25P", 1920, 1080, 1.0, 25.0, 1));
    list.Add(MakeRaster(16, "SMPTE274/29.97P", 1920, 1080, 1.0, 30000.0 / 1001.0, 1));
    return list;
}

}  // namespace settingstest
