// Test support of the settings records: documents from text, the text of an
// element, and an engine raster list.
#pragma once

#include "omek/io/FileFormatCapability.h"
#include "omek/io/OmekFileFormat.h"
#include "omek/io/Raster.h"
#include "qemcore/OmekOption.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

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

// A record read from the root element of a text, over defaults.
template <typename Record>
Record Read(const QString& text, const Record& defaults = Record())
{
    const QDomDocument document = Parse(text);
    Record record;
    record.FromXml(document.documentElement(), defaults);
    return record;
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

// A server format record from its line of the engine's format list (name,
// flags, pixel list) and its capability lines, read by the media I/O core's
// option and capability parsers.
inline std::shared_ptr<OmekFileFormat> MakeFormat(const char* line, std::initializer_list<const char*> caps)
{
    std::string name;
    EXPECT_TRUE(OmekOption("name", name, line)) << line;
    static const char* const keys[11] = {"video",  "audio",   "container", "aiv",        "read",     "write",
                                         "record", "display", "hwsupport", "hwfinalize", "broadcast"};
    bool flags[11] = {};
    for (int i = 0; i < 11; ++i)
        OmekOption(keys[i], flags[i], line);
    int pixels[256];
    int count = 0;
    if (!OmekOption("pixel", count, pixels, 256, line))
        count = 0;
    char* ownName = new char[name.size() + 1];
    std::memcpy(ownName, name.c_str(), name.size() + 1);
    int* ownPixels = nullptr;
    if (count > 0) {
        ownPixels = new int[static_cast<std::size_t>(count)];
        std::memcpy(ownPixels, pixels, sizeof(int) * static_cast<std::size_t>(count));
    }
    Omek::FileFormatCapabilityGeneric* capability = Omek::FileFormatCapabilityGeneric::New(ownName);
    for (const char* cap : caps)
        EXPECT_TRUE(capability->AddLine(cap)) << cap;
    return std::make_shared<OmekFileFormat>(ownName, nullptr, nullptr, nullptr, nullptr, nullptr, ownPixels, count,
                                            true, true, flags[0], flags[1], flags[2], flags[3], flags[4], flags[5],
                                            flags[6], flags[7], flags[8], flags[9], flags[10], capability);
}

// Positions of the engine format list below.
enum EngineFormat { Op1a = 0, Amt, Dpx, Tiff, Wave, Rf64, P2, As11, BadPixels, FormatCount };

// A format list as an engine reports it.
inline std::vector<std::shared_ptr<OmekFileFormat>> EngineFormats()
{
    return {
        MakeFormat("name=OP1ADNXHDMXFTK,video=1,audio=1,container=1,aiv=1,read=1,write=1,record=1,broadcast=1,"
                   "pixel=[96,97,99,102,103]",
                   {"cap pixel=102,x=1920,y=1080,fps=25,fields=2,audio16=0xFF,audio24=0xFF\n",
                    "cap pixel=103,x=1920,y=1080,fps=25,fields=2,audio16=0xFF,audio24=0xFF\n",
                    "cap pixel=96,x=1920,y=1080,fps=25,fields=1,audio24=0xFF\n",
                    "cap pixel=97,x=1920,y=1080,fps=25,fields=1,audio24=0xFF\n",
                    "cap pixel=96,x=1920,y=1080,fps=50,fields=1,audio24=0x8A\n",
                    "cap pixel=99,x=1280,y=720,fps=50,fields=1,audio24=0x80\n"}),
        MakeFormat("name=AMTMXF,video=1,audio=1,aiv=1,read=1,write=1,record=1,broadcast=1,pixel=[102,187]",
                   {"cap pixel=102,x=1920,y=1080,fps=25,fields=2,audio16=0xFFFF,audio24=0xFFFF\n"}),
        MakeFormat("name=DPX,video=1,read=1,write=1,record=1,pixel=[2,4]",
                   {"cap pixel=2,x=1920,y=1080\n", "cap pixel=4,x=1920,y=1080\n"}),
        MakeFormat("name=TIFF,video=1,read=1,write=1,record=1,pixel=[10,12]", {"cap all=1\n"}),
        MakeFormat("name=WAVE,audio=1,read=1,write=1,record=1", {"cap audio16=0xFFFF,audio24=0xFFFF\n"}),
        MakeFormat("name=RF64,audio=1,read=1,write=1,record=1",
                   {"cap audio16=0xFFFF,audio24=0xFFFF,audio32=0xFFFF\n"}),
        MakeFormat("name=P2VIVEV,video=1,audio=1,aiv=1,read=1,write=1,record=1,broadcast=1,pixel=[142,143]",
                   {"cap pixel=143,x=1920,y=1080,fps=25,audio16=0xFFFF\n"}),
        MakeFormat("name=OP1AAS11FREEMXF,video=1,audio=1,aiv=1,read=1,write=1,record=0,broadcast=1,pixel=[102]",
                   {"cap pixel=102,x=1920,y=1080,fps=25,fields=2,audio24=0xFF\n"}),
        MakeFormat("name=BADPIX,video=1,read=1,write=1,record=1,pixel=[0,207,300]", {"cap all=1\n"}),
    };
}

}  // namespace settingstest
