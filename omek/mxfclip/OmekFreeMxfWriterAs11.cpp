#include "omek/mxfclip/OmekFreeMxfWriterAs11.h"

#include "libqemmxf/MxfFileOp1aAs11.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekMxfEssenceAvc.h"
#include "omek/mxfclip/OmekMxfEssenceMpeg2ves.h"
#include "omek/mxfclip/OmekMxfEssenceWave.h"
#include "qemcore/OmekOption.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* kBroker = "OmekFreeMxfWriterAs11";
constexpr const char* kImp = "OmekFreeMxfWriterAs11Imp";
constexpr int kAudioBits[] = {16, 24};

void As11Error(const char* className, const char* method, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, 0, "%s%s::%s - %s", OMEK_FREEMXF_WRITER_AS11_SOURCE, className, method,
                      condition);
}

bool InRange(double value, double low, double high)
{
    return value > low && value < high;
}

const std::vector<std::string>& CapabilityLines()
{
    static const std::vector<std::string> lines = [] {
        const struct {
            int pixel, x, y;
            const char* fps;
            int fields; // 0: not given
            const char* audio16;
            const char* audio24;
        } caps[] = {{122, 720, 576, "25.0", 0, "0x0", "0xa"},
                    {122, 720, 486, "29.97", 0, "0xaa", "0xa"},
                    {143, 1920, 1080, "25.0", 2, "0x0", "0xaaaa"},
                    {143, 1920, 1080, "29.97", 2, "0xaaaa", "0xaaaa"},
                    {143, 1920, 1080, "50.0", 1, "0xaaaa", "0xaaaa"},
                    {143, 1920, 1080, "59.94", 1, "0xaaaa", "0xaaaa"},
                    {143, 1280, 720, "50.0", 1, "0xaaaa", "0xaaaa"},
                    {143, 1280, 720, "59.94", 1, "0xaaaa", "0xaaaa"}};
        std::vector<std::string> out;
        for (const auto& c : caps) {
            char fields[32] = "";
            if (c.fields > 0)
                std::snprintf(fields, sizeof fields, ",fields=%d", c.fields);
            char line[200];
            std::snprintf(line, sizeof line,
                          "cap pixel=%d,x=%d,y=%d,fps=%s%s,audio8=0x0,audio16=%s,audio20=0x0,audio24=%s,audio32=0x0\n",
                          c.pixel, c.x, c.y, c.fps, fields, c.audio16, c.audio24);
            out.emplace_back(line);
        }
        return out;
    }();
    return lines;
}

// The writer's row: written and finalised on hardware, never read, not
// recorded in real time.
void InitAs11Row(bool*, bool* read, bool* write, bool* record, bool* display, bool* hwsupport, bool* hwfinalize)
{
    *read = false;
    *display = false;
    *hwsupport = false;
    *write = true;
    *record = false;
    *hwfinalize = true;
}

} // namespace

// ---------------------------------------------------------------------------
// Profile check of both classes

bool OmekAs11CheckProfile(OmekIo& clip, const char* className)
{
    if (OmekIo::IsImxPixelType(clip.mPixel)) {
        if (clip.mFields == OmekFieldsUnknown) {
            int fields = 0;
            if (OmekOption("fields", fields, clip.mOptions) && fields > 0) {
                clip.mFields = fields == 1 ? OmekFieldsProgressive : OmekFieldsInterlaced;
            } else {
                clip.mFields = OmekFieldsInterlaced;
                GlobalOmekLog.Logf(OmekLogTrace, 0, "%s%s::CreateHeader - fields unknown, interlaced assumed",
                                  OMEK_FREEMXF_WRITER_AS11_SOURCE, className);
            }
        }
        if (clip.mFields != OmekFieldsInterlaced) {
            As11Error(className, "CreateHeader", "mFields != OmekFieldsInterlaced");
            return false;
        }
        if ((clip.mY != 576 && clip.mY != 486) || clip.mX != 720) {
            As11Error(className, "CreateHeader", "(mY != 576 && mY != 486) || mX != 720");
            return false;
        }
        // 25 or 29.97 frames per second.
        const double rate = clip.mFrameRate;
        if (!InRange(rate, 24.9, 25.1) && !InRange(rate, 29.9, 30.0)) {
            As11Error(className, "CreateHeader",
                      "!( mFrameRate > 24.9 && mFrameRate < 25.1 ) && !( mFrameRate > 29.9 && mFrameRate < 30.0 )");
            return false;
        }
        const int c = clip.mAudio.mChannels;
        if (c != 2 && c != 4 && c != 6 && c != 8) {
            As11Error(className, "CreateHeader", "unsupported mAudio.mChannels (must be 2, 4, 6, 8))");
            return false;
        }
        if (clip.mAudio.mBits != 16 && clip.mAudio.mBits != 24) {
            As11Error(className, "CreateHeader", "unsupported mAudio.mBits");
            return false;
        }
        return true;
    }
    if (OmekIo::IsAvcIntraPixelType(clip.mPixel)) {
        if ((clip.mY != 1080 && clip.mY != 720) || (clip.mX != 1920 && clip.mX != 1280)) {
            As11Error(className, "CreateHeader", "(mY != 1080 && mY != 720) || (mX != 1920 && mX != 1280)");
            return false;
        }
        return true;
    }
    As11Error(className, "CreateHeader", "Unsupported pixel type");
    return false;
}

// ---------------------------------------------------------------------------
// Broker

OmekFreeMxfWriterAs11::OmekFreeMxfWriterAs11() : mSupportedPixelTypes{122, 143}
{
    mHasVideo = true;
    mHasAudio = true;
}

OmekFreeMxfWriterAs11::~OmekFreeMxfWriterAs11()
{
    const bool valid = !mEnded && mpClip && mpClip->IsValid();
    // The inner writer finishes (unless ended) and closes the MXF file.
    delete mpClip;
    mpClip = nullptr;
    if (valid)
        WriteSideFile("~OmekFreeMxfWriterAs11");
    mDescriptiveMetadataContainer.mProperties.clear();
    mSegmentationMarkers.clear();
}

bool OmekFreeMxfWriterAs11::WriteSideFile(const char* method)
{
    std::string xml;
    if (!OmekOption("as11xml", xml, mOptions) || (xml != "withchecksum" && xml != "withoutchecksum"))
        return true;
    // A checksum that could not be had leaves the side file without it,
    // and the recording fails.
    const bool described = AddMxfFileDescriptiveMetadata(xml == "withchecksum");
    if (!WriteDescriptiveMetadataXmlFile()) {
        As11Error(kBroker, method, "WriteDescriptiveMetadataXmlFile() failed");
        return false;
    }
    return described;
}

bool OmekFreeMxfWriterAs11::GetCapability(unsigned index, const char** line)
{
    const std::vector<std::string>& lines = CapabilityLines();
    if (index >= lines.size()) {
        if (line)
            *line = nullptr;
        return false;
    }
    if (line)
        *line = lines[index].c_str();
    return true;
}

const char* OmekFreeMxfWriterAs11::GetTypeKey()
{
    return "OP1AAS11FREEMXF";
}

bool OmekFreeMxfWriterAs11::SupportedPixelTypes(const int** list, int* count)
{
    if (list)
        *list = mSupportedPixelTypes;
    if (count)
        *count = 2;
    return true;
}

bool OmekFreeMxfWriterAs11::SupportedAudioBits(const int** list, int* count)
{
    if (list)
        *list = kAudioBits;
    if (count)
        *count = 2;
    return true;
}

bool OmekFreeMxfWriterAs11::CreateHeader()
{
    if (!mIsRecordable) {
        As11Error(kBroker, "CreateHeader", "!mIsRecordable");
        mpErrorMessage = "clip object not opened for writing";
        return false;
    }
    if (mHasVideo) {
        int pixel = 0;
        if (!OmekOption("pixel", pixel, mOptions)) {
            mPixel = 0;
            As11Error(kBroker, "CreateHeader", "Unknown pixel type");
            return false;
        }
        mPixel = pixel;
        const int pitch = OmekIo::GetLinePitch(mPixel, mX);
        if (pitch < 1) {
            As11Error(kBroker, "CreateHeader", "OmekIo::GetLinePitch() failed");
            return false;
        }
        mLinePitch = pitch;
        mDataOffset = 0;
        mDataSize = pitch * mY;
    }
    OmekFreeMxfReadSoundOptions(*this);
    return OmekAs11CheckProfile(*this, kBroker);
}

bool OmekFreeMxfWriterAs11::Init()
{
    if (!mpClip) {
        mpClip = new (std::nothrow) OmekFreeMxfWriterAs11Imp();
        if (!mpClip) {
            As11Error(kBroker, "Init", "new OmekFreeMxfWriterAs11Imp failed");
            return false;
        }
        const double count = mClipCount < -1 ? -1 : mClipCount;
        if (!mpClip->CreateSequence(mpFileTemplate, static_cast<int>(mClipStart), static_cast<int>(count), mX, mY,
                                    mOptions)) {
            As11Error(kBroker, "Init", "mpClip->CreateSequenece failed");
            return false;
        }
    }
    if (!mMetadataInitialized) {
        // Failures are logged; the file is written with what could be had.
        GetSegmentationMarkers();
        NormalizeSegmentationData();
        FillDescriptiveMetadataContainer();
        mMetadataInitialized = true;
    }
    auto* imp = dynamic_cast<OmekFreeMxfWriterAs11Imp*>(mpClip);
    if (!imp) {
        As11Error(kBroker, "Init", "Casting mpClip to OmekFreeMxfWriterAs11Imp* failed");
        return false;
    }
    imp->mSegmentationMarkers = mSegmentationMarkers;
    imp->mProgrammePartCount = mProgrammePartCount;
    imp->mDescriptiveMetadataContainer = mDescriptiveMetadataContainer;
    return true;
}

// An inner writer whose CreateSequence failed stays in place (so that it is
// not made again) but takes no frames.
bool OmekFreeMxfWriterAs11::InnerWriterUsable(const char* function)
{
    if (!mpClip) {
        As11Error(kBroker, function, "!mpClip");
        return false;
    }
    if (!mpClip->IsValid()) {
        As11Error(kBroker, function, "!mpClip->IsValid()");
        return false;
    }
    return true;
}

bool OmekFreeMxfWriterAs11::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled,
                                          OmekFileCache* cache)
{
    if (!mpClip && !Init())
        return false;
    if (!InnerWriterUsable("AnalyzeHeader"))
        return false;
    return mpClip->AnalyzeHeader(header, fileOffset, filled, cache);
}

bool OmekFreeMxfWriterAs11::ExportHeader(char* out, int allocated, int* filled)
{
    if (mpClip)
        return mpClip->ExportHeader(out, allocated, filled);
    // Before the inner writer exists there is nothing to export: the answer
    // it would give (an empty header), without creating it here, which
    // would freeze the metadata and the segmentation too early.
    if (filled)
        *filled = 0;
    return true;
}

bool OmekFreeMxfWriterAs11::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mpClip && !Init()) {
        As11Error(kBroker, "PutFrame", "!mpClip");
        return false;
    }
    if (!InnerWriterUsable("PutFrame"))
        return false;
    if (mFirstTimecode == -1 && mTimeCode != -1)
        mFirstTimecode = mTimeCode;
    mpClip->SetTimeCode(mTimeCode, mUserBits);
    mpClip->SetExtensionHeader(mpExtensionHeader, mExtensionHeaderSize);
    // Whether this frame comes coded is the caller's word to the broker,
    // given before the member existed or, by the record form of PutFrame,
    // for this one call: the member takes it with every frame.
    mpClip->mVideo.mBypassCodec = mVideo.mBypassCodec;
    return mpClip->PutFrame(buffer, allocated, offset, filled);
}

bool OmekFreeMxfWriterAs11::SaveAudioFrames(std::int64_t position, int samples, int channels, int layout,
                                            const int* buffer, int allocated)
{
    const qemos::FailureScope scope = LedgerScope();
    // Only a frame or the header analysis creates the inner writer.
    if (!InnerWriterUsable("SaveAudioFrames"))
        return false;
    return mpClip->SaveAudioFrames(position, samples, channels, layout, buffer, allocated);
}

bool OmekFreeMxfWriterAs11::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (mEnded)
        return mEndResult;
    if (!mpClip)
        return OmekIo::EndWriting();
    mEnded = true;
    const bool valid = mpClip->IsValid();
    bool ok = mpClip->EndWriting();
    if (!ok)
        As11Error(kBroker, "EndWriting", "the MXF file could not be finished");
    if (valid && !WriteSideFile("EndWriting"))
        ok = false;
    // The side file's handles, and the inner writer's, are this clip's too.
    ok = OmekIo::EndWriting() && ok;
    mEndResult = ok;
    return ok;
}

// ---------------------------------------------------------------------------
// Inner writer

OmekFreeMxfWriterAs11Imp::OmekFreeMxfWriterAs11Imp()
{
    mIsLegacy = false;
}

OmekFreeMxfWriterAs11Imp::~OmekFreeMxfWriterAs11Imp()
{
    // The essence types read this clip while the file is finished: end
    // here, while the writer is whole.
    if (!mEnded && !EndWriting())
        As11Error(kImp, "~OmekFreeMxfWriterAs11Imp", "EndWriting() failed");
}

const char* OmekFreeMxfWriterAs11Imp::GetTypeKey()
{
    return "OP1AAS11FREEMXFIMP";
}

bool OmekFreeMxfWriterAs11Imp::CreateHeader()
{
    if (!OmekFreeMxfWriter::CreateHeader()) {
        As11Error(kImp, "CreateHeader", "CreateHeader() failed");
        return false;
    }
    return OmekAs11CheckProfile(*this, kImp);
}

bool OmekFreeMxfWriterAs11Imp::FillDescriptiveMetadataInMxf(QemMxf::MxfFile* file)
{
    auto* as11 = dynamic_cast<QemMxf::MxfFileOp1aAs11*>(file);
    if (!as11) {
        As11Error(kImp, "FillDescriptiveMetadataInMxf", "!p_mxf_file");
        return false;
    }
    bool ok = true;
    for (int i = 0; i < mDescriptiveMetadataContainer.GetCount(); ++i) {
        std::string key, content;
        if (!mDescriptiveMetadataContainer.GetPropertyName(key, i) ||
            !mDescriptiveMetadataContainer.GetProperty(i, content)) {
            As11Error(kImp, "FillDescriptiveMetadataInMxf", "!mDescriptiveMetadataContainer.GetProperty( content, i )");
            ok = false;
            continue;
        }
        // Keys neither framework knows are refused; the rest still go in.
        if (!as11->AddDmElement(key, content))
            GlobalOmekLog.Logf(OmekLogError, 0, "%s%s::FillDescriptiveMetadataInMxf - "
                              "!pMxfFile->AddDmElement( key, content ) (%s)",
                              OMEK_FREEMXF_WRITER_AS11_SOURCE, kImp, key.c_str());
    }
    return ok;
}

bool OmekFreeMxfWriterAs11Imp::OpenFile()
{
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        As11Error(kImp, "OpenFile", "GetName() failed");
        return false;
    }
    // File names are UTF-8 on this system; no code-page conversion.
    if (!QemMxf::LoadFreeMxfDictionary()) {
        As11Error(kImp, "OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    std::unique_ptr<QemMxf::MxfFileOp1aAs11> file(new (std::nothrow) QemMxf::MxfFileOp1aAs11());
    if (!file) {
        As11Error(kImp, "OpenFile", "!mpOutMxfFile");
        return false;
    }
    if (!InitMxfFileVersionInfo(file.get())) {
        As11Error(kImp, "OpenFile", "!InitMxfFile( mpMXFFile )");
        return false;
    }
    file->SetFrameRate(mFrameRate);
    // Room in the header partition for the metadata rewritten at the end.
    file->SetHeaderPadding(10240);
    file->SetLegacyMode(mIsLegacy);
    // Programme parts and gaps; the empty starting segment of a clip
    // without markers is no segment of the file.
    std::vector<QemMxf::As11SegmentationMarker> segments;
    for (const QemCore::MarkerRange& m : mSegmentationMarkers) {
        const bool kind = m.type == QemCore::MarkerRange::Prg || m.type == QemCore::MarkerRange::NonPrg;
        if (kind || m.count != 0)
            segments.push_back({m.start, m.count, m.type});
    }
    file->SetSegmentation(segments, mProgrammePartCount);
    if (!FillDescriptiveMetadataInMxf(file.get()))
        As11Error(kImp, "OpenFile", "FillDescriptiveMetadataInMxf() failed");

    if (!file->Create(name.get())) {
        As11Error(kImp, "OpenFile", "mpMxfFile->OpenNew() failed");
        return false;
    }
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    parameters.mAncEnabled = false;
    if (mTimeCode != -1) {
        int start = 0;
        bool dropFrame = false;
        if (OmekIo::TcToFrame(&start, &dropFrame, mTimeCode, mFrameRate)) {
            parameters.mStartTimecode = start;
            parameters.mDropFrame = dropFrame;
        }
    }

    std::unique_ptr<QemMxf::MxfEssenceType> video, audio;
    const bool imx = OmekIo::IsImxPixelType(mPixel);
    if (mHasVideo) {
        OmekMxfEssenceTypeVideo* picture = nullptr;
        if (imx) {
            auto* mpeg = new (std::nothrow) EssenceTypeMpeg2ves(this);
            if (!mpeg) {
                As11Error(kImp, "OpenFile", "new EssenceTypeMpeg2ves() failed");
                return false;
            }
            picture = mpeg;
            file->SetKagSize(512);
            mPlanarAudio = false;
        } else if (OmekIo::IsAvcIntraPixelType(mPixel)) {
            mAvcWithHeaderMode = true;
            auto* avc = new (std::nothrow) EssenceTypeAvcintra(this, true);
            if (!avc) {
                As11Error(kImp, "OpenFile", "new EssenceTypeAvcintra() failed");
                return false;
            }
            avc->SetWriteAvcIntraStoredHeight(false);
            avc->SetWriteBitRate(false);
            picture = avc;
            mPlanarAudio = true;
        } else {
            As11Error(kImp, "OpenFile", "pixel type not supported");
            return false;
        }
        video.reset(picture);
        int index = -1;
        std::int32_t afd = 0;
        if (mDescriptiveMetadataContainer.Find("AFD", &index) && mDescriptiveMetadataContainer.GetProperty(index, &afd))
            picture->SetAfd(afd);
        picture->SetWriteSignalStandard(true);
        picture->SetWriteColorRange(true);
        picture->SetWriteColorSiting(true);
        picture->SetWriteReferenceLevels(true);
        picture->SetWriteCodingEquations(true);
        picture->SetUnknownDuration(true);
    }
    if (mAudio.mChannels > 0) {
        OmekMxfEssenceTypeAudio* sound = imx ? static_cast<OmekMxfEssenceTypeAudio*>(new (std::nothrow)
                                                                                         EssenceTypeD10Audio(this))
                                             : new (std::nothrow) EssenceTypeWave(this, true, false, false);
        if (!sound) {
            As11Error(kImp, "OpenFile", "!essence_source_sound");
            return false;
        }
        sound->SetUnknownDuration(true);
        audio.reset(sound);
    }
    return KeepOpenedFile(std::move(file), std::move(video), std::move(audio), nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Registry

const OmekFormatModule& OmekFreeMxfWriterAs11Format()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "op1aas11freemxf";
        m.typeKey = "OP1AAS11FREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterAs11>;
        m.init = InitAs11Row;
        return m;
    }();
    return module;
}
