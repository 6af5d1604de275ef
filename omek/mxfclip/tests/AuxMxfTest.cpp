// The auxiliary MXF side file: each frame's extension header written as one
// 436M element of an ANC-only file, the argument checks of PutFrame, the
// asset identifier option, the start timecode taken from the picture clip,
// the settings section, and the file read back by ffprobe, mediainfo and our
// reader.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "omek/codec/OmekAncTools.h"
#include "omek/io/OmekConfig.h"
#include "omek/mxfclip/OmekAuxMxf.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <sys/stat.h>

#include <cstring>

using namespace mxfclip;

namespace {

using Words = std::vector<std::uint32_t>;

// First word of each header that the tests write.
constexpr std::uint32_t kMagic = OmekAncTools::SV_HEADER_MAGIC;
// Shared by all recorders here. The expected start timecode depends on the 25 fps.
constexpr const char* kPicture = "x=720,y=576,pixel=133,fps=25,fields=2";

// Packs one line's descriptor, lowest byte first: line with bit 7 set, did, sdid, length. Tag(9,
// 0x61, 1, 3) gives 0x03016189. Nothing is masked, so the line must stay below 128 and the other
// values below 256, or they run into the neighbouring field.
std::uint32_t Tag(unsigned line, unsigned did, unsigned sdid, unsigned length)
{
    return line | 0x80u | (did << 8) | (sdid << 16) | (length << 24);
}

// Finds the text anywhere inside a captured message, but looks at error level only; a message
// logged at another level does not count.
bool Logged(QemLog::Capture& log, const std::string& text)
{
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Gives a recorder that is ready for frames, or null when the options or path are refused. The
// file itself is opened by the first accepted PutFrame, so a path that cannot be created is not
// noticed here. The tests that read the file back let the recorder go out of scope first.
std::unique_ptr<OmekAuxMxf> Recorder(const std::string& path, const std::string& options)
{
    std::unique_ptr<OmekAuxMxf> aux(new OmekAuxMxf());
    if (!aux->CreateSequence(path.c_str(), options.c_str()))
        return nullptr;
    return aux;
}

// Registers the format for the length of one test, which the reader needs to be created by name.
class AuxMxf : public FreeMxfClipTest {
protected:
    AuxMxf() { OmekFormatRegistry::Register(OmekAuxMxfFormat()); }
    ~AuxMxf() override
    {
        // The settings live in static members and would otherwise carry over from one test into
        // the next.
        OmekAuxMxfFormat().resetSettings();
        OmekFormatRegistry::Unregister(OmekAuxMxfFormat());
    }
    qemtest::TempDir dir;
};

} // namespace

TEST_F(AuxMxf, PutFrameRefusesBadArgumentsAndClipsNotRecording)
{
    QemLog::Capture log;
    std::unique_ptr<OmekAuxMxf> aux = Recorder(dir.File("args.auxmxf"), kPicture);
    ASSERT_TRUE(aux);
    // Succeeds without creating a file, as the null file pointer at the end of the loop's checks
    // shows.
    EXPECT_TRUE(aux->CreateHeader());
    char buffer[100] = {};
    // Each row breaks one rule and keeps the others, so the logged text names the check that
    // refused. 95 + 6 = 101 exceeds the 100 allocated bytes by just one.
    struct Case {
        const char* buffer;
        int allocated, offset, filled;
        const char* text;
    } cases[] = {
        {nullptr, 100, 0, 10, "!pBuffer"},
        {buffer, -1, 0, 0, "allocated < 0"},
        {buffer, 100, 0, -1, "filled < 0"},
        {buffer, 100, 8, 100, "offset + filled > allocated"},
        {buffer, 100, 95, 6, "offset + filled > allocated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(aux->PutFrame(c.buffer, c.allocated, c.offset, c.filled));
        EXPECT_TRUE(Logged(log, std::string("omek_auxmxf: OmekAuxMxf::PutFrame - ") + c.text));
    }
    // Nothing was written: no file came into being.
    EXPECT_EQ(aux->GetMxfFile(), nullptr);

    // This object never went through CreateSequence. The arguments passed to it are valid, so the
    // refusal comes from its state alone.
    OmekAuxMxf reader;
    EXPECT_FALSE(reader.PutFrame(buffer, 100, 0, 10));
    EXPECT_TRUE(Logged(log, "OmekAuxMxf::PutFrame - !mIsRecordable"));
    EXPECT_FALSE(reader.CreateHeader());
    EXPECT_TRUE(Logged(log, "OmekAuxMxf::CreateHeader - !mIsRecordable"));
    EXPECT_FALSE(reader.GetQemExtensionHeader(nullptr, 100, nullptr));
}

TEST_F(AuxMxf, AssetIdentifierNeedsThirtyTwoDigits)
{
    // 32 digits make the 16 bytes of an identifier. The second option has 30 digits, 15 bytes, and
    // must be logged and ignored while recording goes on. Without the option there is neither an
    // identifier nor a message.
    struct Case {
        const char* option;
        bool taken;
        bool logged;
    } cases[] = {
        {"auxid=000102030405060708090A0B0C0D0E0F", true, false},
        {"auxid=000102030405060708090a0b0c0d0e", false, true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        QemLog::Capture log;
        // The two flags go into the name, so each case writes its own file: id10, id01 and id00.
        const std::string path = dir.File(std::string("id") + std::to_string(c.taken) + std::to_string(c.logged) + ".auxmxf");
        {
            // The enclosing block destroys the recorder before ffprobe reads the file.
            std::unique_ptr<OmekAuxMxf> aux = Recorder(path, std::string(kPicture) + "," + c.option);
            ASSERT_TRUE(aux);
            // A header with no lines, 8 bytes. One frame is enough to get the file opened.
            const Words h = {kMagic, 0};
            ASSERT_TRUE(aux->PutFrame(reinterpret_cast<const char*>(h.data()), 8, 0, 8));
            EXPECT_EQ(aux->HasAssetId(), c.taken);
            if (c.taken)
                for (int i = 0; i < 16; ++i)
                    EXPECT_EQ(aux->GetAssetId()[i], i);
            ASSERT_NE(aux->GetMxfFile(), nullptr);
            EXPECT_EQ(aux->GetMxfFile()->HasAssetId(), c.taken);
        }
        EXPECT_EQ(Logged(log, "OmekAuxMxf::GetAssetIdFromClipOption - bytes != 16"), c.logged);
        // The identifier is the material number of the file package's UMID,
        // as ffprobe reads it from the file.
        const std::string umid =
            Shell("ffprobe -v error -show_entries stream_tags=file_package_umid -of default=nw=1:nk=1 '" + path + "'");
        // 0x, 64 hexadecimal digits and the line end: 2 + 64 + 1 = 67. This length holds with and
        // without an asset identifier.
        EXPECT_EQ(umid.size(), 67u) << umid;
        EXPECT_EQ(umid.find("000102030405060708090A0B0C0D0E0F") != std::string::npos, c.taken) << umid;
    }
}

TEST_F(AuxMxf, FramesComeBackAsExtensionHeadersAndOutsideToolsSeeTheDataTrack)
{
    QemLog::Capture log;
    const std::string path = dir.File("clip.auxmxf");
    // Magic, a descriptor, its data and a closing zero word. The data bytes are packed low byte
    // first, so 0x030201 stands for the three bytes 1, 2, 3.
    const Words frames[] = {
        {kMagic, Tag(9, 0x61, 1, 3), 0x030201u, 0},
        {},  // written empty: the 8-byte empty header
        {kMagic, Tag(11, 0x41, 5, 1), 0x08, 0},
    };
    {
        // The picture clip the side file belongs to starts at 10:00:00:00.
        OmekAuxMxf parent;
        // The timecode is written as decimal digits in hexadecimal places. Ten hours at 25 fps are
        // 10 * 3600 * 25 = 900000 frames, the value expected in the file's parameters. The parent
        // is declared before the recorder and therefore outlives it.
        parent.mTimeCode = 0x10000000;
        std::unique_ptr<OmekAuxMxf> aux = Recorder(path, kPicture);
        ASSERT_TRUE(aux);
        // Set before the first PutFrame, because that call opens the file with its start timecode.
        ASSERT_TRUE(aux->SetParent(&parent));
        for (const Words& h : frames) {
            const int size = static_cast<int>(h.size() * 4);
            // The header lies behind 16 unused bytes, so a writer that ignored the offset would
            // store zeros. For the empty frame the offset equals the allocated size, which is
            // still accepted: 16 + 0 is not more than 16.
            std::vector<char> buffer(static_cast<std::size_t>(size) + 16);
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (size > 0)
                std::memcpy(buffer.data() + 16, h.data(), static_cast<std::size_t>(size));
            ASSERT_TRUE(aux->PutFrame(buffer.data(), static_cast<int>(buffer.size()), 16, size));
        }
        ASSERT_NE(aux->GetMxfFile(), nullptr);
        EXPECT_EQ(aux->GetMxfFile()->GetParameterSet().mStartTimecode, 900000);
        EXPECT_FALSE(aux->GetMxfFile()->GetParameterSet().mDropFrame);
    }
    // Any error logged while recording fails the test with its own text.
    for (const std::string& line : log.OmekTexts(OmekLogError))
        ADD_FAILURE() << line;

    const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_type:format_tags=timecode -of compact '" +
                                    path + "' 2>&1");
    EXPECT_NE(probe.find("codec_type=data"), std::string::npos) << probe;
    EXPECT_EQ(probe.find("codec_type=video"), std::string::npos) << probe;
    EXPECT_EQ(probe.find("error"), std::string::npos) << probe;
    // mediainfo lists the MXF file with its start timecode.
    const std::string info = Shell("mediainfo '" + path + "' 2>&1");
    if (!info.empty()) {
        EXPECT_NE(info.find("OP-1a"), std::string::npos) << info;
        // The run of spaces is mediainfo's column padding and is part of the match.
        EXPECT_NE(info.find("Time code of first frame                 : 10:00:00:00"), std::string::npos) << info;
    }

    // Our reader hands each frame's element back as its extension header.
    std::unique_ptr<OmekIo> clip(OmekIo::New("auxmxf"));
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->OpenSequence(path.c_str(), "count=-1", false));
    Words header(1024);
    // Read out of order to show that a frame does not depend on the one before it. The empty frame
    // comes last, right after one that has lines.
    for (int k : {0, 2, 1}) {
        SCOPED_TRACE(k);
        // Cleared each time, so that words left from the previous frame cannot pass for this
        // one's.
        std::fill(header.begin(), header.end(), 0u);
        ASSERT_TRUE(clip->OpenFrame(k));
        int filled = 0;
        const bool got = clip->GetQemExtensionHeader(reinterpret_cast<char*>(header.data()),
                                                     static_cast<int>(header.size() * 4), &filled);
        clip->CloseFrame();
        if (frames[k].empty()) {
            // No lines: an empty header or nothing at all.
            EXPECT_TRUE(!got || filled <= 8);
            continue;
        }
        ASSERT_TRUE(got);
        // The size is in bytes and must be exact: 4 words, 16 bytes.
        ASSERT_EQ(filled, static_cast<int>(frames[k].size() * 4));
        EXPECT_EQ(Words(header.begin(), header.begin() + long(frames[k].size())), frames[k]);
    }
}

// A first attempt that cannot create the file (two levels of its folder are
// missing; creating a file makes one missing folder level) leaves nothing
// behind; the next frame, once the folder is there, opens a fresh file that
// holds it.
TEST_F(AuxMxf, FailedOpenIsRetriedWithAFreshFile)
{
    QemLog::Capture log;
    const std::string folder = dir.File("later");
    const std::string path = folder + "/deeper/retry.auxmxf";
    {
        std::unique_ptr<OmekAuxMxf> aux = Recorder(path, kPicture);
        ASSERT_TRUE(aux);
        const Words h = {kMagic, Tag(9, 0x61, 1, 3), 0x030201u, 0};
        const char* bytes = reinterpret_cast<const char*>(h.data());
        // The path is two folder levels short, so the open fails and the frame is refused; both
        // the open and the frame log it.
        EXPECT_FALSE(aux->PutFrame(bytes, 16, 0, 16));
        EXPECT_TRUE(Logged(log, "OmekAuxMxf::OpenFile - mpMxfFile->OpenNew() failed"));
        EXPECT_TRUE(Logged(log, "OmekAuxMxf::PutFrame - OpenFile() failed"));
        // Creates only the upper folder. The level named deeper is left for the file creation to
        // make.
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        // The same recorder goes on after its failure; no new CreateSequence is needed.
        ASSERT_TRUE(aux->PutFrame(bytes, 16, 0, 16));
        ASSERT_TRUE(aux->PutFrame(bytes, 16, 0, 16));
    }
    const std::string probe =
        Shell("ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets -of compact '" + path +
              "' 2>&1");
    // Two packets for the two accepted frames: the refused one has left no trace in the file.
    EXPECT_NE(probe.find("codec_type=data|nb_read_packets=2"), std::string::npos) << probe;
}

TEST_F(AuxMxf, SettingsSection)
{
    // One capture spans the whole test, so the messages can be checked together at the end.
    QemLog::Capture log;
    EXPECT_FALSE(OmekAuxMxf::ConfigLine(nullptr));
    // Settings are applied to static members, so no recorder is needed. The switch is tried both
    // on and off, which makes the result independent of its default.
    EXPECT_TRUE(OmekAuxMxf::ConfigLine("ancautopreservemode=1"));
    EXPECT_TRUE(OmekAuxMxf::mAncAutoPreserveModeEnable);
    EXPECT_TRUE(OmekAuxMxf::ConfigLine("ancautopreservemode=0"));
    EXPECT_FALSE(OmekAuxMxf::mAncAutoPreserveModeEnable);
    EXPECT_TRUE(OmekAuxMxf::ConfigLine("model=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD"));
    // The 40 characters given are cut to the first 29, and the line still counts as accepted.
    EXPECT_EQ(OmekAuxMxf::mModel, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012");
    // An unknown key is refused and logged, unlike an overlong value.
    EXPECT_FALSE(OmekAuxMxf::ConfigLine("colour=3"));
    EXPECT_TRUE(Logged(log, "OmekAuxMxf::ConfigLine - unsupported configuration"));
    EXPECT_TRUE(Logged(log, "OmekAuxMxf::ConfigLine - !pLine"));
}
