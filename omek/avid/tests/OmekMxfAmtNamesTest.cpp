// Avid clips named as users name them: the package names of the track
// files as ffprobe and mediainfo read them, the clip's properties sidecar
// well formed with the reel cut to the 31 bytes of the clip's reel field at
// a character boundary (the cut logged), and that reel read back by our
// reader from the clip's AAF.
#include "omek/avid/OmekMxfAmt.h"
#include "omek/avid/OmekMxfAmtConfig.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/NameTable.h"
#include "testing/common/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>

namespace amtnamestest {

constexpr int kDnxFrame = 606208;  // DNxHD 1080p 8-bit at 145 Mbit/s (pixel 97)

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// The text of the first PackageName element of mediainfo's XML report.
QString PackageName(const std::string& report)
{
    QXmlStreamReader reader(QByteArray::fromStdString(report));
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("PackageName"))
            return reader.readElementText();
    return QString();
}

TEST(AmtNames, TypedNamesReachThePackagesTheSidecarAndTheReelReadBack)
{
    OmekFormatRegistry::Register(OmekMxfAmtFormat());
    qemtest::TempDir dir;
    const std::string frames = dir.Path() + "/v.dnx";
    Shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 2 "
          "-c:v dnxhd -b:v 120M -pix_fmt yuv422p -f rawvideo " + frames);
    const std::string dnx = qemtest::ReadFile(frames);
    ASSERT_EQ(dnx.size(), 2u * kDnxFrame);
    const std::vector<int> silence(1920, 0);
    const bool mediainfo = !Shell("command -v mediainfo").empty();

    int index = 0;
    for (const qemtest::TypedName& typed : qemtest::TypedNames()) {
        SCOPED_TRACE(typed.label);
        // A file name holds at most 255 bytes: ".V01.mxf" comes behind the
        // clip's name.
        if (typed.text.size() > 200)
            continue;
        const std::string folder = dir.Path() + "/" + std::to_string(++index);
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        const std::string base = folder + "/" + typed.text;
        // The reel option's value stands between double quotes, so it holds
        // none.
        std::string reel = typed.text;
        reel.erase(std::remove(reel.begin(), reel.end(), '"'), reel.end());
        reel = "Reel " + reel;
        const std::string expectedReel = qemtest::WholeCharacters(reel, 31);
        {
            QemLog::Capture log;
            std::unique_ptr<OmekIo> clip(OmekIo::New("amtmxf"));
            ASSERT_TRUE(clip && clip->CreateSequence((base + ".mxf").c_str(), 0, -1, 1920, 1080,
                                                     ("pixel=97,fps=25,channels=1,bits=24,reel=\"" + reel + "\"")
                                                         .c_str()));
            EXPECT_EQ(std::string(clip->mReelName), expectedReel);
            EXPECT_TRUE(qemtest::IsWellFormedUtf8(clip->mReelName));
            EXPECT_EQ(log.HasPart("the value of \"reel\""), expectedReel.size() < reel.size());
            for (int f = 0; f < 2; ++f) {
                clip->mVideo.mBypassCodec = true;
                ASSERT_TRUE(clip->PutFrame(dnx.data() + static_cast<std::size_t>(f) * kDnxFrame, kDnxFrame, 0,
                                           kDnxFrame));
                ASSERT_TRUE(clip->SaveAudioFrames(0, 1920, 1, 0, silence.data(), 1920 * 4));
            }
        }
        const std::string reference = folder + "/ffmpeg.mxf";
        if (mediainfo)
            Shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 1 "
                  "-c:v mpeg2video -metadata material_package_name=" + qemtest::ShellQuoted(typed.text) + " " + qemtest::ShellQuoted(reference));
        for (const char* track : {".V01.mxf", ".A01.mxf"}) {
            SCOPED_TRACE(track);
            const std::string file = base + track;
            ASSERT_FALSE(qemtest::ReadFile(file).empty());
            EXPECT_EQ(Shell("ffprobe -v error -show_entries format_tags=material_package_name "
                            "-of default=nw=1:nk=1 " + qemtest::ShellQuoted(file)),
                      typed.text + "\n");
            if (mediainfo) {
                // mediainfo reads the name as it reads that of an MXF file
                // FFmpeg wrote with the same package name (it shows a
                // character above U+FFFF as "??" in both).
                const std::string info = Shell("mediainfo --Output=XML " + qemtest::ShellQuoted(file));
                EXPECT_TRUE(qemtest::IsWellFormedUtf8(info));
                EXPECT_FALSE(PackageName(info).isEmpty());
                EXPECT_EQ(PackageName(info), PackageName(Shell("mediainfo --Output=XML " + qemtest::ShellQuoted(reference))));
            }
        }
        // The sidecar: well-formed XML whose tapeName is the reel as far as
        // it fits.
        const std::string sidecar = qemtest::ReadFile(base + ".XML");
        ASSERT_FALSE(sidecar.empty());
        EXPECT_TRUE(qemtest::IsWellFormedUtf8(sidecar));
        QXmlStreamReader reader(QByteArray::fromStdString(sidecar));
        QString tapeName;
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("tapeName"))
                tapeName = reader.readElementText();
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        EXPECT_EQ(tapeName.toStdString(), expectedReel);

        std::unique_ptr<OmekIo> read(OmekIo::New("amtmxf"));
        ASSERT_TRUE(read && read->OpenSequenceEx((base + ".AAF").c_str(), 0, -1, "", false));
        EXPECT_EQ(std::string(read->mReelName), expectedReel);
    }
    EXPECT_GE(index, 10);
}

}  // namespace amtnamestest
