// Building blocks of the writer tests: essence types of MPEG-2 picture,
// PCM sound and ANC data over the library's essence source, a writer
// flavour of one OP1a-like body stream, and a walk over the KLVs of a file
// written.
#pragma once

#include "ModelFixture.h"

#include "libqemmxf/MxfFile.h"
#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/Klv.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace mxftest {

// A source of one element kind (item type, element type).
class TestSource : public QemMxf::MxfEssenceSource {
public:
    TestSource(const mxflib::MDObjectPtr& descriptor, mxflib::Rational rate, mxflib::UInt8 item,
               mxflib::UInt8 element)
        : MxfEssenceSource(descriptor, rate)
    {
        SetGCEssenceType(item);
        SetGCElementType(element);
    }
};

inline mxflib::MDObjectPtr Mpeg2Descriptor(mxflib::Rational rate)
{
    mxflib::MDObjectPtr d = Descriptor("MPEG2VideoDescriptor", "MXFGCMPEGES", 0, rate);
    d->SetUInt("StoredWidth", 352);
    d->SetUInt("StoredHeight", 288);
    d->SetUInt("FrameLayout", 0);
    mxflib::MDObjectPtr aspect = d->AddChild("AspectRatio");
    aspect->SetInt("Numerator", 4);
    aspect->SetInt("Denominator", 3);
    const mxflib::UL coding = Label("MPEG2_MP_ML");
    d->AddChild("PictureEssenceCoding")->SetValue(coding.GetValue(), 16);
    mxflib::MDObjectPtr lines = d->AddChild(mxflib::VideoLineMap_UL);
    lines->AddChild()->SetInt(0);
    lines->AddChild()->SetInt(0);
    return d;
}

inline mxflib::MDObjectPtr PcmDescriptor(mxflib::Rational rate)
{
    mxflib::MDObjectPtr d = Descriptor("WaveAudioDescriptor", "MXFGCBWFFrameWrapped", 1, rate);
    mxflib::MDObjectPtr sampling = d->AddChild(mxflib::AudioSamplingRate_UL);
    sampling->SetInt("Numerator", 48000);
    sampling->SetInt("Denominator", 1);
    d->SetUInt("QuantizationBits", 24);
    d->SetUInt("BlockAlign", 3);
    d->SetUInt("AvgBps", 144000);
    return d;
}

// An essence type of tracks sources of one kind: picture (item 0x15,
// element 0x05), sound (0x16, 0x01, one source per track) or ANC data
// (0x17, 0x02). A type told to fail makes no sources.
class TestEssenceType : public QemMxf::MxfEssenceType {
public:
    enum Kind { Picture, Sound, Anc };
    TestEssenceType(Kind kind, int tracks = 1, bool fail = false) : mKind(kind), mFail(fail)
    {
        mTrackCount = tracks;
    }

    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override
    {
        mWrap = wrapType;
        if (mFail)
            return false;
        for (int i = 0; i < mTrackCount; ++i) {
            mxflib::MDObjectPtr d = BuildEssenceDescriptor(editRate, buffer, filledSize);
            const mxflib::UInt8 item = mKind == Picture ? 0x15 : mKind == Sound ? 0x16 : 0x17;
            const mxflib::UInt8 element = mKind == Picture ? 0x05 : mKind == Sound ? 0x01 : 0x02;
            auto source = std::make_shared<TestSource>(d, editRate, item, element);
            source->SetId(i);
            mDescriptors.push_back(d);
            mEssenceSources.push_back(source);
        }
        return true;
    }

    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8*, mxflib::Int32) override
    {
        if (mKind == Picture)
            return Mpeg2Descriptor(editRate);
        if (mKind == Sound)
            return PcmDescriptor(editRate);
        mxflib::MDObjectPtr d = Descriptor("ANCDataDescriptor", "MXFGCANCData", 0, editRate);
        return d;
    }

    Kind mKind;
    bool mFail;
    int mWrap = 0;
};

// A writer flavour: one body stream of body SID 1 with index SID 2 whose
// main source is the picture (or the first sound track), the other tracks
// its sub-streams; an open incomplete header, closed complete body
// partitions every partitionInterval edit units when that is above 0.
class TestWriter : public QemMxf::MxfFile {
public:
    mxflib::UInt32 mIndexType = mxflib::BodyStream::StreamIndexSprinkled | mxflib::BodyStream::StreamIndexFullFooter;
    mxflib::Int32 mInterval = 0;
    bool mWithTimecode = false;
    int mPrepareCount = 0;
    bool mWriteRip = true;
    bool mSystemItem = false;
    bool mIsolated = false;
    // Bytes of each content package of CBR essence (0: VBR).
    mxflib::UInt32 mCbrBytes = 0;

    void SetWrapping(int wrapping) { mWrapping = wrapping; }
    void SetCompanyName(const std::string& name) { mCompanyName = name; }
    mxflib::QEMBodyWriter* BodyWriter() const { return mpBodyWriter.get(); }
    const mxflib::MXFFilePtr& File() const { return mpMXFFile; }
    bool CloseFile() { return mpMXFFile && mpMXFFile->Close(); }

    bool PrepareFileStructure() override
    {
        ++mPrepareCount;
        mParameterSet.mOperationalPattern = mxflib::FindLabel("OP1a");
        mParameterSet.mBodySID = 1;
        mParameterSet.mIndexSID = 2;
        mParameterSet.mPartitionInterval = mInterval;
        mParameterSet.mIsolatedIndex = mIsolated;
        mParameterSet.mCreationTime = QemMxf::CurrentTimeStamp();
        if (mParameterSet.mSoundEditRate.Numerator == 0)
            mParameterSet.mSoundEditRate = mParameterSet.mEditRate;
        if (mSystemItem)
            mpSystemSource = std::make_shared<mxflib::SystemSource>(mParameterSet.mEditRate);
        mpHeaderPartition.reset(CreateHeaderPartition(1, 4, true, mKagSize));
        if (mInterval > 0)
            mpBasePartition.reset(CreateBasePartition(4, 4, mKagSize));
        mpFooterPartition.reset(CreateFooterPartition(4, 4, true, mKagSize));
        if (!mpHeaderPartition)
            return false;
        QemMxf::MxfMetadata* metadata = mpHeaderPartition->GetMetadata();
        metadata->SetMaterialPackage(std::unique_ptr<QemMxf::MxfMaterialPackage>(CreateMaterialPackage(mWithTimecode)));
        metadata->AddFilePackage(std::unique_ptr<QemMxf::MxfFilePackage>(CreateFilePackage(mWithTimecode)));
        QemMxf::MxfMaterialPackage* material = metadata->GetMaterialPackage();
        QemMxf::MxfFilePackage* file = metadata->GetFilePackage(0);
        for (QemMxf::MxfEssenceType* type : {mpEssenceSourceVideo.get(), mpEssenceSourceSound.get(),
                                             mpEssenceSourceAnc.get()}) {
            if (!type)
                continue;
            for (int i = 0; i < type->GetTrackCount(); ++i) {
                const mxflib::EssenceSourcePtr& source = type->GetSourcePtr(static_cast<std::size_t>(i));
                const mxflib::MDObjectPtr& d = type->GetDescriptor(static_cast<std::size_t>(i));
                QemMxf::MxfFpTrack* fp;
                QemMxf::MxfMpTrack* mp;
                if (type == mpEssenceSourceVideo.get()) {
                    fp = static_cast<QemMxf::MxfFpTrack*>(file->AddTrack(
                        std::unique_ptr<QemMxf::MxfTrack>(new QemMxf::MxfFpPictureEssenceTrack(source, d))));
                    mp = static_cast<QemMxf::MxfMpTrack*>(
                        material->AddTrack(std::unique_ptr<QemMxf::MxfTrack>(new QemMxf::MxfMpPictureEssenceTrack())));
                } else if (type == mpEssenceSourceSound.get()) {
                    fp = static_cast<QemMxf::MxfFpTrack*>(file->AddTrack(
                        std::unique_ptr<QemMxf::MxfTrack>(new QemMxf::MxfFpSoundEssenceTrack(source, d))));
                    mp = static_cast<QemMxf::MxfMpTrack*>(
                        material->AddTrack(std::unique_ptr<QemMxf::MxfTrack>(new QemMxf::MxfMpSoundEssenceTrack())));
                } else {
                    fp = static_cast<QemMxf::MxfFpTrack*>(file->AddTrack(
                        std::unique_ptr<QemMxf::MxfTrack>(new QemMxf::MxfFpDataEssenceTrack(source, d))));
                    mp = static_cast<QemMxf::MxfMpTrack*>(
                        material->AddTrack(std::unique_ptr<QemMxf::MxfTrack>(new QemMxf::MxfMpDataEssenceTrack())));
                }
                mp->GetComponent<QemMxf::MxfMpSourceClip>(0)->SetFpTrack(fp);
                mTracks.push_back({fp, source});
            }
        }
        material->SetMaterialType(file->UpdateMaterialType());
        return true;
    }

    bool PrepareIndexing() override
    {
        if (mTracks.empty())
            return false;
        mxflib::BodyStreamPtr stream = std::make_shared<mxflib::BodyStream>(1, mTracks[0].second);
        for (std::size_t i = 1; i < mTracks.size(); ++i)
            stream->AddSubStream(mTracks[i].second);
        if (mpSystemSource)
            stream->AddSubStream(mpSystemSource);
        QemMxf::SetStreamWrapType(stream, mWrapping);
        stream->SetIndexType(mIndexType);
        stream->SetIndexSID(2);
        if (mCbrBytes) {
            auto manager = std::make_shared<mxflib::IndexManager>(1, 2, mParameterSet.mEditRate);
            manager->SetEditUnitByteCount(mCbrBytes);
            stream->SetIndexManager(manager);
        }
        if (!mpBodyWriter->QEMAddStream(stream) || !mpBodyWriter->QEMSetStream(1))
            return false;
        // A recording does not know its clip's length in advance.
        mpBodyWriter->SetFastClipWrap(mWrapping == 2);
        mpBodyWriter->WriteRIPInFooter = mWriteRip;
        if (mIndexType & mxflib::StreamIndexRepeated)
            mpBodyWriter->FooterIndexFlags = mxflib::StreamIndexRepeated;
        for (auto& track : mTracks)
            track.first->SetTrackNumber(mpBodyWriter->GetTrackNumber(1, track.second.get()));
        mStream = stream;
        return true;
    }

    mxflib::BodyStreamPtr mStream;
    std::vector<std::pair<QemMxf::MxfFpTrack*, mxflib::EssenceSourcePtr>> mTracks;
};

// One KLV of a file: its offset, key and value length.
struct Klv {
    mxflib::Int64 offset;
    mxflib::UL key;
    mxflib::Int64 length;
};

inline std::vector<Klv> ReadKlvs(const std::string& path)
{
    std::vector<Klv> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::vector<mxflib::UInt8> bytes;
    mxflib::UInt8 buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    std::size_t at = 0;
    while (at + 17 <= bytes.size()) {
        Klv k;
        k.offset = static_cast<mxflib::Int64>(at);
        k.key = mxflib::UL(bytes.data() + at);
        const mxflib::UInt8* p = bytes.data() + at + 16;
        std::size_t available = bytes.size() - at - 16;
        const mxflib::UInt8* start = p;
        k.length = mxflib::ReadBER(&p, &available);
        if (k.length < 0)
            break;
        out.push_back(k);
        at += 16 + static_cast<std::size_t>(p - start) + static_cast<std::size_t>(k.length);
    }
    return out;
}

inline bool IsPartition(const mxflib::UL& key, mxflib::UInt8 kind)
{
    return mxflib::IsPartitionKey(key) && key.GetValue()[13] == kind;
}

inline bool IsIndexSegment(const mxflib::UL& key)
{
    return key == mxflib::IndexTableSegmentKey;
}

inline bool IsElement(const mxflib::UL& key, mxflib::UInt8 item)
{
    static const mxflib::UInt8 prefix[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                             0x0D, 0x01, 0x03, 0x01};
    return std::memcmp(key.GetValue(), prefix, 12) == 0 && key.GetValue()[12] == item;
}

inline std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

} // namespace mxftest
