// The MXF reader's durations: the duration step that ends the picture and
// sound opening, the footer parse, the frame-count estimates of growing
// files, P2 clips spanning several cards, and the index table updates.
#include "libqemmxf/MxfReader.h"

#include "libqemmxf/MxfReaderInternal.h"
#include "platform/mxflib/ULMap.h"
#include "qemcore/FrameSizes.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <algorithm>
#include <limits>
#include <new>

using namespace mxflib;

namespace QemMxf {

using namespace reader;

namespace {
#define FN_EST "QemMxf::MxfReader::EstimateFrameCount"
#define FN_TV2 "QemMxf::MxfReader::EstimateFrameCountTV2"
#define FN_FOOTER "QemMxf::MxfReader::ParseFooterPartition"
#define FN_SPAN "QemMxf::MxfReader::HandleSpannedClip"
#define FN_UPDATE "QemMxf::MxfReader::UpdateIndexTable"
#define FN_VIDEO "QemMxf::MxfReader::OpenVideo"
#define FN_AUDIO "QemMxf::MxfReader::OpenAudio"

// A count of frames as the reader keeps them: none below zero, at most the
// largest int (a file of terabytes over small frames, or the default hour at
// the edit rate a damaged track gives).
int FrameCountOf(double frames)
{
    if (!(frames > 0))
        return 0;
    return frames >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                           : static_cast<int>(frames);
}

} // namespace

bool MxfReader::FooterPresent()
{
    if (!mpMasterPartition || !mpMxfFile)
        return false;
    const Int64 at = mpMasterPartition->GetInt64(FooterPartition_UL);
    if (at <= 0 || !mpMxfFile->Seek(at))
        return false;
    return static_cast<bool>(mpMxfFile->ReadPartition());
}

void MxfReader::DurationStep(bool picture)
{
    if (mDuration < 1 && (picture ? (mFileType == 8 || mFileType == 11) : mFileType == 8)) {
        if (!ParseFooterPartition(picture))
            Log(7, __LINE__, picture ? FN_VIDEO : FN_AUDIO,
                picture ? "MxfReader::OpenVideo() - ParseFooterPartition() failed"
                        : "MxfReader::OpenAideo() - ParseFooterPartition() failed");
    }
    const bool footer = FooterPresent();
    mFooterMissing = !footer;
    mCurrentFrameCount = mDuration;
    if (mDuration > 0 && footer)
        return;
    if (mDuration <= 0) {
        const double rate = mFrameRate > 0 ? mFrameRate : 25;
        const double frames = rate * mDefaultDurationHours * 3600;
        mDuration = FrameCountOf(picture ? frames : frames + 0.5);
    }
    if (mEstimateFrameCount) {
        mCurrentFrameCount = EstimateFrameCount();
        Logf(5, __LINE__, picture ? FN_VIDEO : FN_AUDIO,
             picture ? "MxfReader::OpenVideo() - mCurrentFrameCount = %d." : "MxfReader::OpenAudio() - mCurrentFrameCount = %d.",
             mCurrentFrameCount);
    } else if (!picture) {
        mCurrentFrameCount = -1;
    }
}

int MxfReader::GetVideoFrameSize()
{
    switch (mVideoType) {
    case 6: return AvcIntraFrameSize(50, mY, mFrameRate);
    case 7: return AvcIntraFrameSize(100, mY, mFrameRate);
    case 8: return AvcIntraFrameSize(200, mY, mFrameRate);
    case 9: return DvFrameSize(100, mX, mY, mFrameRate);
    case 10: return DvFrameSize(50, mX, mY, mFrameRate);
    case 11:
    case 12: return DvFrameSize(25, mX, mY, mFrameRate);
    case 2:
    case 13: return CbrFrameSize(50, mFrameRate);
    case 3:
    case 28: return CbrFrameSize(35, mFrameRate);
    case 4:
    case 29: return CbrFrameSize(25, mFrameRate);
    case 5: return CbrFrameSize(18, mFrameRate);
    case 14: return CbrFrameSize(40, mFrameRate);
    case 15: return CbrFrameSize(30, mFrameRate);
    case 30: return CbrFrameSize(100, mFrameRate);
    default: break;
    }
    if (IsDnxhdType(mVideoType)) {
        static const int ids[12] = {1235, 1237, 1238, 1250, 1251, 1252, 1241, 1242, 1243, 0, 1253, 1256};
        return FixedFrameSizeForSubformat(ids[mVideoType - 16]);
    }
    return 0;
}

int MxfReader::EstimateFrameCount()
{
    const Int64 size = vastrelon::FileOperations::GetFileSize64(mFileName);
    if (size <= 0) {
        Log(2, __LINE__, FN_EST, "length <= 0");
        return 0;
    }
    if (mVideoType == 30)
        return EstimateFrameCountTV2(size);
    if (mOperationalPattern != Op1a) {
        Log(2, __LINE__, FN_EST, "MXF file type not supported");
        return 0;
    }
    const int v = GetVideoFrameSize();
    if (v <= 0) {
        Log(7, __LINE__, FN_EST, "MxfReader::EstimateFrameCount() - video_frame_size <= 0");
        return 0;
    }
    if (mFrameRate <= 0)
        return 0;
    double a;
    if (mSoundSummary.SamplingRate > 0 && mSoundSummary.Bits > 0 && mSoundSummary.ChannelCount > 0)
        a = static_cast<double>(static_cast<Int64>(mSoundSummary.SamplingRate / mFrameRate * mSoundSummary.Bits *
                                                   mSoundSummary.ChannelCount * 0.125));
    else
        a = static_cast<double>(static_cast<Int64>(48000 / mFrameRate * 24 * 16 * 0.125));
    if (mpMasterPartition) {
        const UInt64 header = mpMasterPartition->GetUInt64(HeaderByteCount_UL);
        const UInt64 index = mpMasterPartition->GetUInt64(IndexByteCount_UL);
        if (header >= static_cast<UInt64>(size) || index >= static_cast<UInt64>(size) - header) {
            Log(2, __LINE__, FN_EST, "the partition's header and index byte counts exceed the file's length");
            return 0;
        }
        const double r = size < 50000000 ? 0.5 : size < 300000000 ? 0.4 : size < 600000000 ? 0.3 : 0.2;
        const UInt64 left = static_cast<UInt64>(size) - header - index;
        return FrameCountOf(static_cast<double>(left) * (1 - r) / (v + a));
    }
    return FrameCountOf(size * 0.7 / (v + a));
}

int MxfReader::EstimateFrameCountTV2(Int64 fileSize)
{
    UInt64 h = 512;
    if (mpMasterPartition) {
        // Counts past the file's length (a damaged partition pack) would
        // wrap the sum: each is held to the file's length first.
        const UInt64 most = static_cast<UInt64>(fileSize > 0 ? fileSize : 0);
        h += std::min(mpMasterPartition->GetUInt64(HeaderByteCount_UL), most) +
             std::min(mpMasterPartition->GetUInt64(IndexByteCount_UL), most);
    }
    if (fileSize <= 0 || static_cast<UInt64>(fileSize) <= h) {
        Log(2, __LINE__, FN_TV2, "fileSize <= header_size");
        return 0;
    }
    const double r = mFrameRate > 0 ? mFrameRate : 25;
    double f = 48000;
    int b = 24;
    for (const auto& e : mEssenceDescriptorArray) {
        if (!e.IsSound || !e.Descriptor)
            continue;
        Int64 n = 0, d = 0;
        if (RationalOf(e.Descriptor, "AudioSamplingRate", &n, &d))
            f = d > 0 ? static_cast<double>(n) / d : 48000;
        b = e.Descriptor->GetInt(std::string("QuantizationBits"));
        break;
    }
    if (b <= 0)
        b = 24;
    if (f <= 0)
        f = 48000;
    const Int64 c = mAudioTrackCount > 0 ? mAudioTrackCount : 16;
    const Int64 block = ((b / 8) * static_cast<Int64>(f / r) + 532) / 512 * 512;
    const UInt64 per = static_cast<UInt64>(block * c + 500736);
    return FrameCountOf(static_cast<double>((static_cast<UInt64>(fileSize) - h) / per));
}

bool MxfReader::ParseFooterPartition(bool picture)
{
    if (!mpMasterPartition || !mpMxfFile) {
        Log(2, __LINE__, FN_FOOTER, "!mpMasterPartition || !mpMxfFile");
        return false;
    }
    const Int64 at = mpMasterPartition->GetInt64(FooterPartition_UL);
    if (at <= 0)
        return false;
    PartitionPtr footer = mpMxfFile->Seek(at) ? mpMxfFile->ReadPartition() : PartitionPtr();
    if (!footer) {
        Log(2, __LINE__, FN_FOOTER, "!footer_partition");
        return false;
    }
    if (footer->ReadMetadata() <= 0) {
        Log(2, __LINE__, FN_FOOTER, "footer_partition->ReadMetadata() <= 0");
        return false;
    }
    if (!footer->ParseMetadata()) {
        Log(2, __LINE__, FN_FOOTER, "footer_partition->ParseMetadata() failed");
        return false;
    }
    if (!mpMaterialPackage) {
        Log(2, __LINE__, FN_FOOTER, "!mpMaterialPackage");
        return false;
    }
    const int wanted = picture ? TrackTypePictureEssence : TrackTypeSoundEssence;
    for (const TrackPtr& t : mpMaterialPackage->Tracks) {
        if (!t || t->GetType() != wanted)
            continue;
        if (!Prop(t->Object, "Sequence")) {
            Log(2, __LINE__, FN_FOOTER, "!(*tracks_it)[TrackSegment_UL]!");
            return true;
        }
        MDObjectPtr seq = Linked(t->Object, "Sequence");
        if (!seq) {
            Log(2, __LINE__, FN_FOOTER, "(*tracks_it)[TrackSegment_UL]->GetLink() failed!");
            return false;
        }
        mDuration = static_cast<int>(seq->GetInt64(std::string("ComponentLength"), -1));
        return true;
    }
    return true;
}

bool MxfReader::HandleSpannedClip()
{
    if (!mpMaterialPackage) {
        Log(2, __LINE__, FN_SPAN, "!mpMaterialPackage");
        return false;
    }
    for (const TrackPtr& t : mpMaterialPackage->Tracks) {
        if (!t || t->GetType() != TrackTypePictureEssence)
            continue;
        MDObjectPtr single = Prop(Linked(t->Object, "Sequence"), "StructuralComponents");
        if (single && single->size() == 1)
            return false;
        if (!Prop(t->Object, "Sequence")) {
            Log(2, __LINE__, FN_SPAN, "!(*tracks_it)[TrackSegment_UL]!");
            return false;
        }
        MDObjectPtr seq = Linked(t->Object, "Sequence");
        if (!seq) {
            Log(2, __LINE__, FN_SPAN, "(*tracks_it)[TrackSegment_UL]->GetLink() failed!");
            return false;
        }
        MDObjectPtr components = Prop(seq, "StructuralComponents");
        MDObjectPtr last;
        if (components && !components->empty()) {
            auto it = components->end();
            --it;
            last = it->second ? it->second->GetLink() : MDObjectPtr();
        }
        if (!last) {
            Log(2, __LINE__, FN_SPAN, "!p_component");
            return false;
        }
        mSpannedClipInfo.TotalDuration = static_cast<int>(seq->GetInt64(std::string("ComponentLength")));
        mSpannedClipInfo.LastPartDuration = static_cast<int>(last->GetInt64(std::string("ComponentLength")));
        mSpannedClipInfo.Offset = mSpannedClipInfo.TotalDuration - mSpannedClipInfo.LastPartDuration;
        mSpannedClipInfo.IsSpanned = true;
        mDuration = mSpannedClipInfo.LastPartDuration;
        return true;
    }
    return mSpannedClipInfo.IsSpanned;
}

bool MxfReader::UpdateIndexTable(Position wantedEditUnit, bool getFromNextPartition, int cbrFrameSize)
{
    if (!mpMxfFile) {
        Log(2, __LINE__, FN_UPDATE, "!BuildIndexTable_QEM()");
        return false;
    }
    bool created = false;
    if (!mpTable) {
        mpTable.reset(new (std::nothrow) IndexTable());
        if (!mpTable) {
            Log(2, __LINE__, FN_UPDATE, "!mpTable");
            return false;
        }
        created = true;
    }
    const Position wanted = mFileType == 13 ? wantedEditUnit + 1 : wantedEditUnit;
    if (!mpMxfFile->BuildIndexTable_QEM(mFileType, mpTable, created, wanted, mFileType == 8 || mFileType == 11,
                                        getFromNextPartition, cbrFrameSize)) {
        Log(2, __LINE__, FN_UPDATE, "!BuildIndexTable_QEM()");
        return false;
    }
    if ((mFileType == 1 || mFileType == 4) && mCompanyName.compare(0, 8, "OpenCube") == 0) {
        mpMxfFile->mOpenCubeKLFix = !mpMxfFile->RIPComplete;
        if (mpThisGCReader) {
            static const UInt8 keys[5][16] = {
                {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x0D, 0x00},
                {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x06, 0x01, 0x02, 0x00},
                {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x18, 0x01, 0x02, 0x01},
                {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x04, 0x01},
                {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x06, 0x01}};
            static const int sizes[5] = {25, 25, 24, 24, 24};
            for (int i = 0; i < 5; ++i)
                mpThisGCReader->SetFixedKLSize(UL(keys[i]), mpMxfFile->mOpenCubeKLFix ? sizes[i] : 0);
        }
    }
    return true;
}

} // namespace QemMxf
