// The MXF reader's body reader and the set-up of its read handlers: the
// BodySID of the essence, the GC reader of that stream and the handlers
// registered with it by track number.
#include "libqemmxf/MxfReader.h"

#include "libqemmxf/MxfReaderInternal.h"

#include <new>

using namespace mxflib;

namespace QemMxf {

using namespace reader;

namespace {
#define FN_SID "QemMxf::MxfReader::GetBodySID"
#define FN_VH "QemMxf::MxfReader::InitVideoDataHandlers"
#define FN_AH "QemMxf::MxfReader::InitAudioDataHandlers"
#define FN_SH "QemMxf::MxfReader::InitSystemItemDataHandler"

constexpr UInt32 kAncTrackNumber = 0x17010201;
constexpr UInt32 kAncTrackNumberAlt = 0x17010200;
} // namespace

bool MxfReader::GetBodySID(UInt32& out)
{
    out = 0;
    if (!mpMetadata) {
        Log(2, __LINE__, FN_SID, "!mpMetadata");
        return false;
    }
    MDObjectPtr storageRef = Prop(mpMetadata->Object, "ContentStorage");
    if (!storageRef) {
        Log(2, __LINE__, FN_SID, "!mpMetadata[ContentStorageObject_UL]");
        return false;
    }
    MDObjectPtr storage = storageRef->GetLink();
    if (!storage) {
        Log(2, __LINE__, FN_SID, "p_ecd_set->GetLink() failed");
        return false;
    }
    MDObjectPtr list = Prop(storage, "EssenceContainerData");
    if (!list) {
        Log(2, __LINE__, FN_SID, "!p_ecd_set[EssenceDataObjects_UL]");
        return false;
    }
    for (auto& child : *list) {
        MDObjectPtr ecd = child.second ? child.second->GetLink() : MDObjectPtr();
        if (ecd) {
            out = ecd->GetUInt(std::string("BodySID"));
            break;
        }
    }
    return true;
}

bool MxfReader::HasSystemItems() const
{
    if (!mSystemItemsEnabled)
        return false;
    switch (mFileType) {
    case 2: case 3: case 5: case 6: case 7: case 9: case 10: case 18: case 19: return true;
    default: return false;
    }
}

bool MxfReader::MakeBodyAndGCReader(const char* function)
{
    BodyReaderPtr body(new (std::nothrow) BodyReader(mpMxfFile));
    if (!body) {
        Log(2, __LINE__, function, "!mpBodyParser");
        return false;
    }
    mpBodyParser = body;
    if (!mpBodyParser->MakeGCReader(mBodySID) || !(mpThisGCReader = mpBodyParser->GetGCReader(mBodySID))) {
        Log(2, __LINE__, function, "!mpThisGCReader");
        return false;
    }
    return true;
}

bool MxfReader::InitVideoDataHandlers()
{
    return Guarded(kSource, FN_VH, [&]() -> bool {
        if (!mpFilePackage || !mpMetadata) {
            Log(2, __LINE__, FN_VH, "!mpFilePackage || !mpMetadata");
            return false;
        }
        if (mVideoHandlersReady)
            return true;
        bool ancAssumed = false;
        for (const TrackPtr& t : mpFilePackage->Tracks) {
            if (!t)
                continue;
            const int type = t->GetType();
            if (type == TrackTypePictureEssence || type == TrackTypeAvidPicture) {
                mTrackNumberV = t->Object->GetUInt(std::string("TrackNumber"));
            } else if (type == TrackTypeDataEssence) {
                mTrackNumberAnc = t->Object->GetUInt(std::string("TrackNumber"));
                ancAssumed = mTrackNumberAnc == 0;
                if (ancAssumed)
                    mTrackNumberAnc = kAncTrackNumber;
            }
        }
        if (mTrackNumberV == 0 && mTrackNumberAnc == 0) {
            Log(2, __LINE__, FN_VH, "mTrackNumberV <= 0 && mTrackNumberAnc <= 0");
            return false;
        }
        if (!GetBodySID(mBodySID) || mBodySID == 0) {
            Log(2, __LINE__, FN_VH, "mBodySID <= 0");
            return false;
        }
        const int wrapping = mWrappingType == WrappingTypeClip ? WrappingTypeClip : WrappingTypeFrame;
        auto video = std::shared_ptr<VideoDataHandler>(new (std::nothrow) VideoDataHandler());
        if (!video) {
            Log(2, __LINE__, FN_VH, "!mpVideoDataHandler");
            return false;
        }
        video->mWrappingType = wrapping;
        mpVideoDataHandler = video;
        if (mTrackNumberAnc != 0 && mTrackNumberAnc != mTrackNumberV) {
            auto anc = std::shared_ptr<VideoDataHandler>(new (std::nothrow) VideoDataHandler());
            if (!anc) {
                Log(2, __LINE__, FN_VH, "!mpAncDataHandler");
                return false;
            }
            anc->mWrappingType = wrapping;
            mpAncDataHandler = anc;
        } else {
            mTrackNumberAnc = 0;
        }
        // One GC reader serves picture and sound: reuse the one the sound
        // set-up made, so that neither side's handlers are left behind on a
        // reader nobody reads.
        if (!mpThisGCReader || !mpBodyParser) {
            if (!MakeBodyAndGCReader(FN_VH))
                return false;
        }
        if (mTrackNumberV == 1) {
            // Files that number their only picture track 1 carry no element
            // keys the track number could select.
            mpThisGCReader->SetDefaultHandler(mpVideoDataHandler);
            mVideoHandlersReady = true;
            return true;
        }
        mpThisGCReader->SetDataHandler(mTrackNumberV, mpVideoDataHandler);
        if (mpAncDataHandler) {
            mpThisGCReader->SetDataHandler(mTrackNumberAnc, mpAncDataHandler);
            if (ancAssumed && mTrackNumberAnc != kAncTrackNumberAlt)
                mpThisGCReader->SetDataHandler(kAncTrackNumberAlt, mpAncDataHandler);
        }
        if (HasSystemItems()) {
            auto system = std::shared_ptr<SystemItemDataHandler>(new (std::nothrow) SystemItemDataHandler());
            if (!system) {
                Log(2, __LINE__, FN_VH, "!mpSystemItemDataHandler");
            } else {
                mpSystemItemDataHandler = system;
                mpThisGCReader->SetDefaultHandler(mpSystemItemDataHandler);
            }
        }
        if (mpTable && !mpTable->SegmentMap.empty()) {
            const IndexSegmentPtr& first = mpTable->SegmentMap.begin()->second;
            for (std::size_t i = 0; first && i < first->DeltaArray.size(); ++i)
                if (first->DeltaArray[i].PosTableIndex < 0) {
                    mVideoDeltaIndex = static_cast<int>(i);
                    break;
                }
        }
        mVideoHandlersReady = true;
        return true;
    });
}

bool MxfReader::InitAudioDataHandlers()
{
    return Guarded(kSource, FN_AH, [&]() -> bool {
        if (mAudioHandlersReady)
            return true;
        if (!GetBodySID(mBodySID) || mBodySID == 0) {
            Log(2, __LINE__, FN_AH, "mBodySID <= 0");
            return false;
        }
        // Sound handlers join the GC reader the picture set-up made (the
        // picture handlers stay registered); only without one is a new
        // body reader made.
        if (!mpThisGCReader || !mpBodyParser) {
            if (!MakeBodyAndGCReader(FN_AH))
                return false;
        }
        for (int i = 0; i < mAudioTrackCount; ++i) {
            if (i >= QEMMXF_MAX_AUDIO_TRACKS) {
                Log(2, __LINE__, FN_AH, "i >= QEMMXF_MAX_AUDIO_TRACKS");
                break;
            }
            const AudioTrackDescription& a = mAudioTrackDescriptions[i];
            if (a.mTrackNumber == 0)
                break;
            auto handler = std::shared_ptr<AudioDataHandler>(new (std::nothrow) AudioDataHandler());
            if (!handler) {
                Log(2, __LINE__, FN_AH, "!mpAudioDataHandlerArray[i]");
                return false;
            }
            if (mOperationalPattern == Op1a) {
                // Sound alone is wrapped as its essence container label says.
                if ((mFileType == 8 || mFileType == 12) && !mSoundFrameWrapped) {
                    mWrappingType = WrappingTypeClip;
                    handler->mWrappingType = WrappingTypeClip;
                } else {
                    handler->mWrappingType = WrappingTypeFrame;
                }
            } else if (mOperationalPattern == OpAtom) {
                handler->mWrappingType = WrappingTypeClip;
            }
            handler->mBitsPerSample = a.mBits;
            handler->mChannelCount = a.mChannels;
            mpAudioDataHandlerArray[i] = handler;
            if (a.mTrackNumber > 32)
                mpThisGCReader->SetDataHandler(a.mTrackNumber, handler);
            else
                mpThisGCReader->SetDefaultHandler(handler);
        }
        mAudioHandlersReady = true;
        return true;
    });
}

bool MxfReader::InitSystemItemDataHandler()
{
    return Guarded(kSource, FN_SH, [&]() -> bool {
        if (mpSystemItemDataHandler) {
            Log(2, __LINE__, FN_SH, "Already have a system item data handler");
            return true;
        }
        if (mpBodyParser || mpThisGCReader) {
            Log(2, __LINE__, FN_SH, "Already have mpBodyParser or mpGCReader");
            return false;
        }
        if (!GetBodySID(mBodySID) || mBodySID == 0) {
            Log(2, __LINE__, FN_SH, "GetBodySID() failed");
            return false;
        }
        BodyReaderPtr body(new (std::nothrow) BodyReader(mpMxfFile));
        if (!body) {
            Log(2, __LINE__, FN_SH, "new QEMBodyReader() failed");
            return false;
        }
        mpBodyParser = body;
        if (!mpBodyParser->MakeGCReader(mBodySID) || !(mpThisGCReader = mpBodyParser->GetGCReader(mBodySID))) {
            Log(2, __LINE__, FN_SH, "mpBodyParser->GetGCReader() failed");
            return false;
        }
        auto system = std::shared_ptr<SystemItemDataHandler>(new (std::nothrow) SystemItemDataHandler());
        if (!system) {
            Log(2, __LINE__, FN_SH, "new SystemItemDataHandler() failed");
            return false;
        }
        mpSystemItemDataHandler = system;
        mpThisGCReader->SetDefaultHandler(mpSystemItemDataHandler);
        return true;
    });
}

} // namespace QemMxf
