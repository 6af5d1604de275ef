// The transform values of the channel worker, on its transform area:
// transwrap destination values, frame replace segments and the JPEG 2000
// encoder set-up against the test engine.
#include "testing/channel/ClientCoreTransformSupport.h"
#include "platform/qemlog/LogCapture.h"

#include <QDate>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace clientcoretest;
using namespace transformtest;

// ---- Transwrap values

TEST(ClientCoreTransformValues, TranswrapNamesAndOptions)
{
    // Every "=" and "," of an element is escaped by the list ("\075",
    // "\054"), and so is the backslash of a name escaped before ("\134").
    const std::string x = R"(name\075x\054use_avatar\0751\054avatar_type\0754\054)";
    // Traced for the name y=1: its own "=" becomes \075 first, giving y\0751; the list pass then
    // turns that backslash into \134, so y\1340751 arrives here. x holds no special character and
    // is escaped once only.
    const std::string y = R"(name\075y\1340751\054use_avatar\0751\054avatar_type\0754\054)";
    struct Case {
        QStringList names;
        QString common;
        bool multi;
        QString name;     // single path: exact
        QString options;  // exact
    };
    const std::vector<Case> cases = {
        {{}, "fps=25", false, "", ""},
        {{"a,b"}, "fps=25", false, "a,b", "fps=25"},
        {{"x", "y=1"}, "fps=25", true, "x",
         QString::fromStdString("fps=25,multi_destination=1,multi_destination_list=[" + x + R"(fps\07525,)" + y +
                                R"(fps\07525])")},
        {{"x", "y=1"}, "", true, "x",
         QString::fromStdString(",multi_destination=1,multi_destination_list=[" + x + "," + y + "]")},
    };
    QemLog::Capture log;
    for (const Case& c : cases) {
        // Both outputs start with a stale value, so the case without names shows that the call
        // clears them instead of leaving them untouched.
        QString name = "old";
        QString options = "old";
        bc::ChannelTransformer::BuildTranswrappingValues(name, options, c.names, c.common);
        EXPECT_EQ(options, c.options) << c.names.join('|').toStdString();
        // With several names the result holds a running count that differs from run to run, so
        // only its parts can be checked below.
        if (!c.multi) {
            EXPECT_EQ(name, c.name);
            continue;
        }
        // Date, microsecond count, first name, without separators.
        const QString date = QDate::currentDate().toString(Qt::ISODate);
        // Fatal checks, because the slice below is cut by the lengths of this prefix and suffix.
        ASSERT_TRUE(name.startsWith(date)) << name.toStdString();
        ASSERT_TRUE(name.endsWith(c.name)) << name.toStdString();
        // What is left between the two, for example mid(10, 16) for a 10 character date, 16 digits
        // and the name "x". An empty rest does not convert either, so a missing count also fails.
        const QString count = name.mid(date.size(), name.size() - date.size() - c.name.size());
        bool number = false;
        count.toLongLong(&number);
        EXPECT_TRUE(number) << name.toStdString();
    }
    // The capture spans the whole loop, so a text logged by any of the cases fails here.
    EXPECT_TRUE(log.CoreTexts().empty());
}

TEST(ClientCoreTransformValues, FrameReplaceSegmentsFollowTheTimeline)
{
    // An in or out point of -1 leaves that end uncut. A replace value of 0 yields no segment, but
    // the entry's frames still move the start of the entries after it.
    struct Item {
        int frames, in, out, replace;
    };
    struct Case {
        std::vector<Item> items;
        std::vector<std::string> segments;
    };
    // Second case traced: 60 - 10 = 50 frames from 0, then 80 - 20 = 60 frames from 50; the third
    // entry would start at 110 but has replace 0.
    const std::vector<Case> cases = {
        {{{100, -1, -1, 0}, {50, -1, -1, 2}, {25, -1, -1, 0}}, {"start=100,count=50,essence=2"}},
        // In and out points cut an entry; the running start follows them.
        {{{100, 10, 60, 1}, {80, 20, -1, 3}, {40, -1, -1, 0}},
         {"start=0,count=50,essence=1", "start=50,count=60,essence=3"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // A new area for each case, so no entries of the case before shift the starts.
        TransformArea core;
        bc::Playlist& list = TAccess::PlaylistOf(core);
        for (const Item& item : c.items) {
            bc::ClipParameter clip = Clip("/media/a.mxf", item.frames, item.in, item.out);
            clip.mReplaceType = item.replace;
            list.AppendItem(clip, false);
        }
        // The vectors are compared whole: order, number and text of the segments all count, and an
        // empty playlist must give an empty vector.
        EXPECT_EQ(TAccess::Transformer(core).BuildFrameReplaceSegments(), c.segments);
    }
}

// ---- JPEG 2000 set-up

// The transform area connected to the test engine.
struct Jp2kChannel {
    // Declared before the area and so destroyed after it: the engine side outlives the object
    // connected to it.
    omektest::Channel channel;
    TransformArea area;
    Jp2kChannel()
    {
        area.context.omek.SetUserNameSource([] { return std::string("operator"); });
        // EXPECT and not ASSERT, since a fatal check returns from its function and cannot be used
        // in a constructor.
        EXPECT_TRUE(area.context.omek.Connect(channel.Address()));
    }
    // Writes the record format and preset options into the area's settings, runs the set-up and
    // returns just the requests this one run sent. The settings persist between calls, so every
    // value the cases vary is written again each time.
    std::vector<std::string> Apply(int pixelType, int fmode, int dominance, const char* transform,
                                   const char* lossless)
    {
        bc::CoreSettings& s = TAccess::Settings(area);
        QemCore::Raster raster;
        // Only the chosen branch counts up, so successive calls give names such as 1080i1, 1080p2,
        // 1080i3 and no two calls share one.
        raster.name = fmode == 2 ? "1080i" + std::to_string(++mRasters) : "1080p" + std::to_string(++mRasters);
        raster.width = 1920;
        raster.height = 1080;
        raster.fmode = fmode;
        s.mRecord.SetRaster(raster);
        // A plain (not broadcast) format: the pixel type is the video type.
        s.mRecord.mVideoFormat.clear();
        s.mRecord.mVideoType = pixelType;
        s.mOutput.mFieldDominance = dominance;
        s.mCodecJpeg2000.SetEffectOption("jp2kmctransform", "transform", transform);
        s.mCodecJpeg2000.SetEffectOption("jp2kratecontrol", "lossless", lossless);
        s.mCodecJpeg2000.SetEffectOption("jp2kratecontrol", "codestreamsize", "400000");
        // Given once here, yet the expected request repeats it for three components:
        // [120000,120000,120000].
        s.mCodecJpeg2000.SetEffectOption("jp2kratecontrol", "componentsize", "120000");
        // Taken right before the set-up, so that requests of the connection and of earlier calls
        // stay out of the result.
        const size_t before = channel.Count();
        area.transformer.ApplyJP2KSettings();
        return channel.Since(before);
    }
    int mRasters = 0;
};

TEST(ClientCoreJpeg2000, SetupFollowsTheRecordFormat)
{
    const std::string e = "#COMMAND=effect ";
    struct Case {
        // The field order sent depends on both: fmode 2 gives 21 for dominance 2 and 12 for
        // dominance 1, while fmode 1 gives 0 even with dominance 2.
        int pixelType, fmode, dominance;
        const char* transform;
        const char* lossless;
        std::vector<std::string> requests;  // empty: nothing is sent
    };
    // The last two pixel types stop the set-up before its first request; not even the closing
    // status query goes out.
    const std::vector<Case> cases = {
        // Y'CbCr, interlaced odd first: 561, 10 bits, code 21, no component
        // transform although the preset asks for it, quantisation steps.
        // The engine takes no Y'CbCr colour space: none is sent.
        {165, 2, 2, "1", "0",
         {e + "jp2kraster,renderspeed=0.750000",
          e + "jp2kinit,profile=-1", e + "jp2kimagesize,xsize=1920,ysize=1080", e + "jp2kbitdepth,bitdepth=10",
          e + "jp2ksubsampling,subsampling=1", e + "jp2kinterlaced,fieldorder=21", e + "jp2klevels,levels=5",
          e + "jp2kmctransform,transform=0", "qsteps",
          e + "jp2kratecontrol,lossless=0,codestreamsize=400000,componentsize=[120000,120000,120000]",
          e + "jp2kend,flags=3", "#COMMAND=query jp2kstatus"}},
        // RGB, progressive, lossless: the wavelet call replaces the steps.
        {44, 1, 2, "1", "1",
         {e + "jp2kencodecolorspace,encodecolorspace=305", e + "jp2kraster,renderspeed=0.750000",
          e + "jp2kinit,profile=-1", e + "jp2kimagesize,xsize=1920,ysize=1080", e + "jp2kbitdepth,bitdepth=8",
          e + "jp2ksubsampling,subsampling=0", e + "jp2kinterlaced,fieldorder=0", e + "jp2klevels,levels=5",
          e + "jp2kmctransform,transform=1", e + "jp2kwavelet,kernel=2",
          e + "jp2kratecontrol,lossless=1,codestreamsize=400000,componentsize=[120000,120000,120000]",
          e + "jp2kend,flags=3", "#COMMAND=query jp2kstatus"}},
        // Interlaced with even dominance: code 12; XYZ keeps the transform.
        {47, 2, 1, "1", "0",
         {e + "jp2kencodecolorspace,encodecolorspace=321", e + "jp2kraster,renderspeed=0.750000",
          e + "jp2kinit,profile=-1", e + "jp2kimagesize,xsize=1920,ysize=1080", e + "jp2kbitdepth,bitdepth=12",
          e + "jp2ksubsampling,subsampling=0", e + "jp2kinterlaced,fieldorder=12", e + "jp2klevels,levels=5",
          e + "jp2kmctransform,transform=1", "qsteps",
          e + "jp2kratecontrol,lossless=0,codestreamsize=400000,componentsize=[120000,120000,120000]",
          e + "jp2kend,flags=3", "#COMMAND=query jp2kstatus"}},
        {205, 2, 2, "1", "0", {}},
        {3, 1, 0, "0", "0", {}},
    };
    Jp2kChannel f;
    for (const Case& c : cases) {
        const std::vector<std::string> sent = f.Apply(c.pixelType, c.fmode, c.dominance, c.transform, c.lossless);
        // Fatal, because the loop indexes the expected requests by the position of the sent ones.
        ASSERT_EQ(sent.size(), c.requests.size()) << c.pixelType;
        for (size_t i = 0; i < sent.size(); ++i) {
            // "qsteps" is a placeholder in the table: only the start of that request is compared,
            // not the step values. rfind with position 0 matches at the beginning or not at all.
            if (c.requests[i] == "qsteps")
                EXPECT_EQ(sent[i].rfind(e + "jp2kqsteps,comp=-1,qsteps=[", 0), 0u) << sent[i];
            else
                EXPECT_EQ(sent[i], c.requests[i]) << c.pixelType << " #" << i;
        }
    }
}

TEST(ClientCoreJpeg2000, RefusedCallsAndStatusAreLogged)
{
    // One engine serves all three blocks, so a scripted answer stays in force until a later block
    // replaces it.
    Jp2kChannel f;
    {
        // A refused call, a colour space without engine code, status 0.
        f.channel.engine.SetError("#COMMAND=effect jp2klevels,levels=5", " levels");
        QemLog::Capture log;
        f.Apply(165, 2, 2, "0", "0");
        EXPECT_TRUE(log.Has("JPEG2000 setup refused: SetJp2kLevels(5)"));
        EXPECT_TRUE(
            log.Has("JPEG2000 setup: the engine takes no colour space 561, SetJp2kEncodeColorspace() not sent"));
        // The status is still queried after the refused call: a refusal is logged but does not end
        // the set-up.
        EXPECT_TRUE(log.Has("Illegal JPEG2000 Setup"));
        EXPECT_FALSE(log.HasPart("SetJp2kBitdepth"));
    }
    {
        // Replaces the error scripted in the first block; otherwise the refusal would be logged
        // again.
        f.channel.engine.SetReply("#COMMAND=effect jp2klevels,levels=5", {});
        f.channel.engine.SetReply("#COMMAND=query jp2kstatus", {"status 1"});
        QemLog::Capture log;
        // Pixel type 44 has a colour space code the engine takes, so that message is absent too.
        f.Apply(44, 1, 0, "0", "0");
        EXPECT_FALSE(log.HasPart("JPEG2000"));
        EXPECT_TRUE(log.CoreTexts().empty());
    }
    {
        f.channel.engine.SetError("#COMMAND=query jp2kstatus", " busy");
        QemLog::Capture log;
        f.Apply(44, 1, 0, "0", "0");
        EXPECT_TRUE(log.Has("JPEG2000 setup: GetJp2kStatus() failed"));
        // A failed query is reported as such and not mistaken for status 0.
        EXPECT_FALSE(log.Has("Illegal JPEG2000 Setup"));
    }
}

}  // namespace
