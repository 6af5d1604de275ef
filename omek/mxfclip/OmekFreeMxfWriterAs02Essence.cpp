#include "omek/mxfclip/OmekFreeMxfWriterAs02Essence.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekCreateContext.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekMxfEssenceJ2k.h"
#include "omek/mxfclip/OmekMxfEssenceMpeg2ves.h"
#include "omek/mxfclip/OmekMxfEssenceWave.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

void As02Error(const char* cls, const char* method, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, 0, "%s%s::%s - %s", OMEK_FREEMXF_WRITER_AS02_SOURCE, cls, method, condition);
}

const char* const kAs02 = "OmekFreeMxfWriterAs02Essence";
const char* const kImf = "OmekFreeMxfWriterImfEssence";

// The JPEG 2000 pixel types, in the order the writers announce them; the
// last two have no capability lines.
constexpr int kPixels[] = {44, 59, 45, 164, 165, 47, 205};
constexpr int kCapabilityPixels[] = {44, 59, 45, 164, 165};
constexpr int kAudioBits[] = {16, 24};

const std::vector<std::string>& As02Caps()
{
    static const std::vector<std::string> lines = [] {
        struct Raster {
            int x, y;
            const char* fps;
        };
        static const Raster kRasters[] = {
            {720, 576, "25.0"},   {720, 486, "29.97"},   {1280, 720, "23.976"},  {1280, 720, "24.0"},
            {1280, 720, "25.0"},  {1280, 720, "29.97"},  {1280, 720, "30.0"},    {1280, 720, "50.0"},
            {1280, 720, "59.94"}, {1280, 720, "60.0"},   {1920, 1080, "23.976"}, {1920, 1080, "24.0"},
            {1920, 1080, "25.0"}, {1920, 1080, "29.97"}, {1920, 1080, "30.0"},
        };
        std::vector<std::string> out;
        for (int pixel : kCapabilityPixels) {
            for (std::size_t i = 0; i < sizeof kRasters / sizeof kRasters[0]; ++i) {
                // 16-bit sound only beside the smaller rasters of the first
                // type.
                const bool audio16 = pixel == 44 && i < 10;
                char line[200];
                std::snprintf(line, sizeof line,
                              "cap pixel=%d,x=%d,y=%d,fps=%s,audio8=0x0,audio16=%s,audio20=0x0,audio24=0xff,"
                              "audio32=0x0\n",
                              pixel, kRasters[i].x, kRasters[i].y, kRasters[i].fps, audio16 ? "0xff" : "0x0");
                out.push_back(line);
            }
        }
        return out;
    }();
    return lines;
}

} // namespace

// ---------------------------------------------------------------------------
// AS-02

OmekFreeMxfWriterAs02Essence::OmekFreeMxfWriterAs02Essence()
{
    mPlanarAudio = false;
    mIsLegacy = false;
}

OmekFreeMxfWriterAs02Essence::~OmekFreeMxfWriterAs02Essence()
{
    EndWritingBeforeDestruction("OmekFreeMxfWriterAs02Essence::~OmekFreeMxfWriterAs02Essence");
}

bool OmekFreeMxfWriterAs02Essence::GetCapability(unsigned index, const char** line)
{
    const std::vector<std::string>& lines = As02Caps();
    if (line)
        *line = index < lines.size() ? lines[index].c_str() : nullptr;
    return index < lines.size();
}

const char* OmekFreeMxfWriterAs02Essence::GetTypeKey()
{
    return "OP1AAS02FREEMXF";
}

bool OmekFreeMxfWriterAs02Essence::SupportedPixelTypes(const int** list, int* count)
{
    if (list)
        *list = kPixels;
    if (count)
        *count = static_cast<int>(sizeof kPixels / sizeof kPixels[0]);
    return true;
}

bool OmekFreeMxfWriterAs02Essence::SupportedAudioBits(const int** list, int* count)
{
    if (list)
        *list = kAudioBits;
    if (count)
        *count = static_cast<int>(sizeof kAudioBits / sizeof kAudioBits[0]);
    return true;
}

bool OmekFreeMxfWriterAs02Essence::MakeEssenceTypes(bool imf, const char* method,
                                                    std::unique_ptr<QemMxf::MxfEssenceType>& video,
                                                    std::unique_ptr<QemMxf::MxfEssenceType>& audio)
{
    const char* cls = imf ? kImf : kAs02;
    if (!mHasVideo) {
        // A sound file: one WAVE source for every channel, clip wrapped at
        // the sound rate. Without channels the file holds no essence.
        if (mAudio.mChannels > 0) {
            auto* wave = new (std::nothrow) EssenceTypeWave(this, false, false, false);
            if (!wave) {
                As02Error(cls, method, "!p_essence_source_sound");
                return false;
            }
            wave->SetWriteChannelAssignment(imf);
            audio.reset(wave);
        }
        return true;
    }
    if (OmekIo::IsJpeg2000PixelType(mPixel)) {
        auto* j2k = new (std::nothrow) EssenceTypeJ2k(this);
        if (!j2k) {
            As02Error(cls, method, imf ? "!p_essence_source_video_j2k" : "!p_essence_source_video");
            return false;
        }
        if (imf) {
            j2k->SetWriteTransferCharacteristic(true);
            j2k->SetWriteCodingEquations(true);
            j2k->SetWriteColorPrimaries(true);
            j2k->SetWriteColorRange(true);
            j2k->SetWriteColorSiting(true);
            j2k->SetWriteJ2CLayout(true);
            j2k->SetWriteScanningDirection(true);
            j2k->SetWriteCodingStyleDefault(true);
        }
        video.reset(j2k);
    } else if (OmekIo::IsImxPixelType(mPixel)) {
        auto* mpeg = new (std::nothrow) EssenceTypeMpeg2ves(this);
        if (!mpeg) {
            As02Error(cls, method, imf ? "!essence_source_video" : "!p_essence_source_video");
            return false;
        }
        video.reset(mpeg);
    } else {
        As02Error(cls, method, "pixel type not supported");
        return false;
    }
    return true;
}

bool OmekFreeMxfWriterAs02Essence::OpenFile()
{
    if (!QemMxf::LoadFreeMxfDictionary()) {
        As02Error(kAs02, "OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    std::unique_ptr<QemMxf::MxfEssenceType> video, audio;
    if (!MakeEssenceTypes(false, "OpenFile", video, audio))
        return false;
    if (!OpenFileHelper(std::move(video), std::move(audio))) {
        As02Error(kAs02, "OpenFile", "OpenFileHelper() failed");
        return false;
    }
    mpMXFFile->ParameterSet().mIsolatedIndex = true;
    return true;
}

bool OmekFreeMxfWriterAs02Essence::OpenFileHelper(std::unique_ptr<QemMxf::MxfEssenceType> video,
                                                  std::unique_ptr<QemMxf::MxfEssenceType> audio)
{
    const char* const method = "OpenFileHelper";
    // File names are UTF-8 on this system; no code-page conversion.
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        As02Error(kAs02, method, "GetName() failed");
        return false;
    }
    std::unique_ptr<QemMxf::MxfFileOp1aAs02> file(new (std::nothrow) QemMxf::MxfFileOp1aAs02());
    if (!file) {
        As02Error(kAs02, method, "!mpMXFFile");
        return false;
    }
    if (!InitMxfFileVersionInfo(file.get())) {
        As02Error(kAs02, method, "!InitMxfFile( mpMXFFile )");
        return false;
    }
    file->SetFrameRate(mFrameRate);
    file->SetHeaderPadding(8192);
    file->SetLegacyMode(mIsLegacy);

    // The start timecode: the clip's timecode word, else the audio time
    // reference at the frame rate, which also fixes the sound rate of the
    // file. Settled before the output file is made, so that a sound rate
    // the file cannot carry leaves nothing on disk.
    int start = 0;
    bool dropFrame = false;
    bool soundRateKnown = false;
    mxflib::Rational soundRate(48000, 1);
    const double frequency = mAudio.mFrequency;
    if (mTimeCode != -1) {
        if (!OmekIo::TcToFrame(&start, &dropFrame, mTimeCode, mFrameRate)) {
            start = 0;
            dropFrame = false;
        }
    } else if (frequency > 0) {
        const double seconds = static_cast<double>(mTimeReference > 0 ? mTimeReference : 0) / frequency;
        const double f = mFrameRate;
        const double rate = f == std::floor(f) ? f : std::floor(f + 0.5) * 1000.0 / 1001.0;
        start = static_cast<int>(rate * seconds + 0.5);
        dropFrame = (rate > 29.0 && rate < 30.0) || (rate > 59.0 && rate < 60.0);
        if (frequency == 48000.0) {
            soundRate = mxflib::Rational(48000, 1);
        } else if (frequency == 96000.0) {
            soundRate = mxflib::Rational(96000, 1);
        } else {
            As02Error(kAs02, method, "Unsupported audio frequency");
            return false;
        }
        soundRateKnown = true;
    }

    if (!file->Create(name.get())) {
        As02Error(kAs02, method, "mpMxfFile->OpenNew() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    parameters.mAncEnabled = false;
    parameters.mWriteSystemItem = false;
    parameters.mStartTimecode = start;
    parameters.mDropFrame = dropFrame;
    if (soundRateKnown)
        parameters.mSoundEditRate = soundRate;

    std::uint8_t assetId[16];
    if (GetAssetIdFromClipOption(assetId))
        file->SetAssetId(assetId);
    return KeepOpenedFile(std::move(file), std::move(video), std::move(audio), nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// IMF

OmekFreeMxfWriterImfEssence::~OmekFreeMxfWriterImfEssence()
{
    EndWritingBeforeDestruction("OmekFreeMxfWriterImfEssence::~OmekFreeMxfWriterImfEssence");
}

const char* OmekFreeMxfWriterImfEssence::GetTypeKey()
{
    return "OP1AIMFFREEMXF";
}

bool OmekFreeMxfWriterImfEssence::OpenFile()
{
    if (!QemMxf::LoadFreeMxfDictionary()) {
        As02Error(kImf, "OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    std::unique_ptr<QemMxf::MxfEssenceType> video, audio;
    if (!MakeEssenceTypes(true, "OpenFile", video, audio))
        return false;
    if (!OpenFileHelper(std::move(video), std::move(audio))) {
        As02Error(kImf, "OpenFile", "OpenFileHelper() failed");
        return false;
    }
    mpMXFFile->SetPartitionDuration(60.0);
    QemMxf::MxfParameterSet& parameters = mpMXFFile->ParameterSet();
    parameters.mIsolatedIndex = true;
    parameters.mIsolatedCbrIndex = true;
    return true;
}

// ---------------------------------------------------------------------------
// Registry

const OmekFormatModule& OmekFreeMxfWriterAs02EssenceFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "op1aas02freemxf";
        m.typeKey = "OP1AAS02FREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterAs02Essence>;
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekFreeMxfWriterImfEssenceFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "op1aimffreemxf";
        m.typeKey = "OP1AIMFFREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterImfEssence>;
        return m;
    }();
    return module;
}
