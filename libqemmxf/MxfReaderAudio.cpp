// The MXF reader's sound side: flavour of sound files, the sound tracks of
// the file package with their descriptions, and the sample counts.
#include "libqemmxf/MxfReader.h"

#include "libqemmxf/MxfReaderInternal.h"

#include <climits>
#include <cstring>
#include <cmath>

using namespace mxflib;

namespace QemMxf {

using namespace reader;

namespace {
#define FN_AUDIO "QemMxf::MxfReader::OpenAudio"
#define FN_FILL "QemMxf::MxfReader::FillAudioTrackDescription"
} // namespace

bool MxfReader::SoundLabelledFrameWrapped(const MDObjectPtr& descriptor)
{
    // The generic container's sound mappings (ST 382): 06 broadcast wave or
    // AES3, then 01 / 03 frame-wrapped, 02 / 04 clip-wrapped. The sound
    // descriptor's own label first; one that names no such mapping (Avid's,
    // or the multiple-wrappings label of a multiple descriptor) leaves it to
    // the Preface's list.
    static const UInt8 label[7] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
    static const UInt8 gc[5] = {0x0D, 0x01, 0x03, 0x01, 0x02};
    const auto mapping = [](const UInt8* l) -> int {
        if (std::memcmp(l, label, 7) != 0 || std::memcmp(l + 8, gc, 5) != 0 || l[13] != 0x06)
            return 0;
        if (l[14] == 0x01 || l[14] == 0x03)
            return 1;  // frame
        if (l[14] == 0x02 || l[14] == 0x04)
            return 2;  // clip
        return 0;
    };
    UInt8 l[16];
    if (LabelOf(descriptor, "EssenceContainer", l) && mapping(l) != 0)
        return mapping(l) == 1;
    MDObjectPtr list = mpMetadata ? Prop(mpMetadata->Object, "EssenceContainers") : MDObjectPtr();
    if (list)
        for (const auto& entry : *list) {
            const DataChunk* data = entry.second ? &entry.second->GetData() : nullptr;
            if (data && data->Data && data->Size >= 16 && mapping(data->Data) != 0)
                return mapping(data->Data) == 1;
        }
    return false;
}

bool MxfReader::OpenAudio()
{
    return Guarded(kSource, FN_AUDIO, [&]() -> bool {
        DetermineWrappingType(true);
        const int kind0 = mEssenceDescriptorArray[0].Kind;
        MDObjectPtr firstSound;
        for (const auto& e : mEssenceDescriptorArray)
            if (e.IsSound && e.Descriptor) {
                firstSound = e.Descriptor;
                break;
            }
        if (mOperationalPattern == OpAtom && mWrappingType == WrappingTypeClip) {
            if (kind0 == DescriptorWave)
                mFileType = 1;
            else if (kind0 == DescriptorAes3)
                mFileType = IsGFCamStyleMxf() ? 17 : 4;
        } else if (mOperationalPattern == Op1a) {
            if (kind0 == DescriptorWave && mVideoTrackCount <= 0)
                mFileType = 8;
            else if (kind0 == DescriptorAes3 && mVideoTrackCount <= 0)
                mFileType = 12;
            if (mFileType == 8 || mFileType == 12) {
                mSoundFrameWrapped = SoundLabelledFrameWrapped(firstSound);
                if (mSoundFrameWrapped)
                    Log(7, __LINE__, FN_AUDIO, "OP1a sound alone, frame-wrapped by its essence container label");
            } else if (IsImxType(mVideoType)) {
                UInt8 l[16];
                static const UInt8 d10[6] = {0x0D, 0x01, 0x03, 0x01, 0x02, 0x01};
                if (LabelOf(firstSound, "EssenceContainer", l) && std::memcmp(l, "\x06\x0E\x2B\x34\x04\x01\x01", 7) == 0 &&
                    std::memcmp(l + 8, d10, 6) == 0)
                    mHasD10Sound = true;
            } else if (mVideoType == 31) {
                UInt8 l[16];
                static const UInt8 aac[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03,
                                              0x04, 0x02, 0x02, 0x02, 0x03, 0x03, 0x01, 0x00};
                if (LabelOf(firstSound, "SoundEssenceCompression", l) && std::memcmp(l, aac, 16) == 0)
                    mAvcProxySoundCoding = true;
            }
        }
        {
            UInt8 l[16];
            static const UInt8 bigEndian[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x07,
                                                0x04, 0x02, 0x02, 0x01, 0x7E, 0x00, 0x00, 0x00};
            if (LabelOf(firstSound, "SoundEssenceCompression", l) && std::memcmp(l, bigEndian, 7) == 0 &&
                std::memcmp(l + 8, bigEndian + 8, 8) == 0)
                mIsBigEndianSound = true;
        }

        mAudioTrackCount = 0;
        mSoundSummary.ChannelCount = 0;
        UInt32 pictureNumber = 0;
        if (mpFilePackage)
            for (const TrackPtr& t : mpFilePackage->Tracks)
                if (t && t->GetType() == TrackTypePictureEssence) {
                    pictureNumber = t->Object->GetUInt(std::string("TrackNumber"));
                    break;
                }
        if (mpFilePackage) {
            bool warned = false;
            for (const TrackPtr& t : mpFilePackage->Tracks) {
                if (!t)
                    continue;
                const int type = t->GetType();
                if (type == TrackTypeSoundEssence || type == TrackTypeAvidSound) {
                    const UInt32 number = t->Object->GetUInt(std::string("TrackNumber"));
                    if (number == pictureNumber)
                        continue;
                    if (mAudioTrackCount >= QEMMXF_MAX_AUDIO_TRACKS) {
                        if (!warned)
                            Log(2, __LINE__, FN_AUDIO, "Too many audio tracks in file package!");
                        warned = true;
                        break;
                    }
                    AudioTrackDescription& a = mAudioTrackDescriptions[mAudioTrackCount];
                    a.mTrackNumber = number;
                    a.mTrackID = t->Object->GetUInt(std::string("TrackID"));
                    mAudioEditRate = RateOf(t->Object, "EditRate");
                    ++mAudioTrackCount;
                    if (mFileType == 8 || mFileType == 12) {
                        if (!Prop(t->Object, "Sequence")) {
                            Log(2, __LINE__, FN_AUDIO, "!(*tracks_it)[TrackSegment_UL]!");
                        } else {
                            MDObjectPtr seq = Linked(t->Object, "Sequence");
                            if (!seq) {
                                Log(2, __LINE__, FN_AUDIO, "(*tracks_it)[TrackSegment_UL]->GetLink() failed!");
                                return false;
                            }
                            mDuration = static_cast<int>(seq->GetInt64(std::string("ComponentLength"), -1));
                        }
                    }
                } else if (type == TrackTypeTimecode && (mFileType == 8 || mFileType == 12)) {
                    mFrameRate = RateOf(t->Object, "EditRate");
                }
            }
        }
        if (mFrameRate <= 0 && mpMaterialPackage) {
            for (const TrackPtr& t : mpMaterialPackage->Tracks) {
                if (!t)
                    continue;
                const int type = t->GetType();
                if (type == TrackTypeSoundEssence) {
                    mAudioEditRate = RateOf(t->Object, "EditRate");
                    MDObjectPtr seq = Linked(t->Object, "Sequence");
                    if (!seq) {
                        Log(2, __LINE__, FN_AUDIO, "(*tracks_it)[TrackSegment_UL]->GetLink() failed!");
                        return false;
                    }
                    mAudioFrameCount = seq->GetInt64(std::string("ComponentLength"), -1);
                    break;
                }
                if (type == TrackTypeAvidSound) {
                    mAudioEditRate = RateOf(t->Object, "EditRate");
                } else if (type == TrackTypeTimecode || type == TrackTypeAvidTimecode) {
                    mFrameRate = RateOf(t->Object, "EditRate");
                    if (mDuration < 1) {
                        MDObjectPtr seq = Linked(t->Object, "Sequence");
                        if (!seq) {
                            Log(2, __LINE__, FN_AUDIO, "(*tracks_it)[TrackSegment_UL]->GetLink() failed!");
                            return false;
                        }
                        mDuration = static_cast<int>(seq->GetInt64(std::string("ComponentLength"), -1));
                    }
                }
            }
        }
        if (mFileType == 1 && mFrameRate <= 0)
            mFrameRate = mAudioEditRate;
        // Where only the sound track gives the length (Avid's and bmx's
        // OP-Atom sound: no timecode track, a track that counts samples),
        // it is the file's, not the default one.
        if (mDuration < 1 && mAudioFrameCount > 0 && mFrameRate > 0 && mAudioEditRate > 0) {
            const double frames = static_cast<double>(mAudioFrameCount) * mFrameRate / mAudioEditRate;
            if (frames < static_cast<double>(INT_MAX))
                mDuration = static_cast<int>(std::llround(frames));
        }
        if (mFrameRate <= 0 && mAudioFrameCount <= 0) {
            Log(2, __LINE__, FN_AUDIO, "mFrameRate <= 0 && mAudioFrameCount <=0");
            return false;
        }
        for (const auto& e : mEssenceDescriptorArray) {
            if (!e.IsSound)
                continue;
            if (!FillAudioTrackDescription(e.Descriptor)) {
                Log(2, __LINE__, FN_AUDIO, "FillAudioTrackDescription() failed");
                return false;
            }
        }
        for (int i = 1; i < mAudioTrackCount; ++i) {
            if (mAudioTrackDescriptions[i].mBits != mAudioTrackDescriptions[0].mBits) {
                Log(2, __LINE__, FN_AUDIO, "mAudioTrackDescriptions[ i ].mBits != mAudioTrackDescriptions[ 0 ].mBits");
                return false;
            }
            if (mAudioTrackDescriptions[i].mFrequency != mAudioTrackDescriptions[0].mFrequency) {
                Log(2, __LINE__, FN_AUDIO,
                    "mAudioTrackDescriptions[ i ].mFrequency != mAudioTrackDescriptions[ 0 ].mFrequency");
                return false;
            }
        }
        mSoundSummary.Bits = mAudioTrackDescriptions[0].mBits;
        mAudioSamplingRate = mSoundSummary.SamplingRate = mAudioTrackDescriptions[0].mFrequency;
        int channels = 0;
        for (int i = 0; i < mAudioTrackCount; ++i)
            channels += mAudioTrackDescriptions[i].mChannels;
        mSoundSummary.ChannelCount = channels;
        if (channels < 1) {
            Log(2, __LINE__, FN_AUDIO, "Could not find any audio track!");
            return false;
        }
        if (mFileType == 4 || mFileType == 17)
            mIsSpannedClip = HandleSpannedClip();
        DurationStep(false);
        if (mFrameRate > 0) {
            if (mFileType == 8 && mAudioEditRate > 10000)
                mAudioFrameCount = mDuration;
            else
                mAudioFrameCount = static_cast<Int64>(mDuration * mAudioSamplingRate / mFrameRate + 0.5);
            if (mCurrentFrameCount >= 0) {
                if (mFileType == 8 && mAudioEditRate > 10000)
                    mCurrentAudioFrameCount = mCurrentFrameCount;
                else
                    mCurrentAudioFrameCount =
                        static_cast<Int64>(mCurrentFrameCount * mAudioSamplingRate / mFrameRate + 0.5);
            }
        }
        if (mSoundSummary.OpenAudioFrameCount <= 0)
            mSoundSummary.OpenAudioFrameCount = mAudioFrameCount;
        mSoundSummary.CurrentAudioFrameCount = mCurrentAudioFrameCount;
        return true;
    });
}

bool MxfReader::FillAudioTrackDescription(const MDObjectPtr& descriptor)
{
    if (!descriptor) {
        Log(2, __LINE__, FN_FILL, "!descriptor");
        return false;
    }
    MDObjectPtr linked = Prop(descriptor, "LinkedTrackID");
    int i = 0;
    if (!linked) {
        if (mAudioTrackCount != 1) {
            Log(2, __LINE__, FN_FILL, " !p_linked_track_id && mAudioTrackCount != 1");
            return false;
        }
    } else if (mAudioTrackCount > 1) {
        const UInt32 id = linked->GetUInt();
        i = -1;
        for (int k = 0; k < mAudioTrackCount; ++k)
            if (mAudioTrackDescriptions[k].mTrackID == id) {
                i = k;
                break;
            }
        if (i < 0)
            return true;
    }
    AudioTrackDescription& a = mAudioTrackDescriptions[i];
    if (!Prop(descriptor, "AudioSamplingRate")) {
        Log(2, __LINE__, FN_FILL, "!p_sampling_rate");
        return false;
    }
    a.mFrequency = RateOf(descriptor, "AudioSamplingRate");
    if (a.mFrequency <= 0) {
        Log(2, __LINE__, FN_FILL, "mAudioTrackDescriptions[ i ].mFrequency <= 0");
        return false;
    }
    if (!Prop(descriptor, "QuantizationBits")) {
        Log(2, __LINE__, FN_FILL, "!p_bits");
        return false;
    }
    a.mBits = descriptor->GetInt(std::string("QuantizationBits"));
    if (a.mBits <= 0) {
        Log(2, __LINE__, FN_FILL, "mAudioTrackDescriptions[ i ].mBits <= 0");
        return false;
    }
    if (!Prop(descriptor, "ChannelCount")) {
        Log(2, __LINE__, FN_FILL, "!p_channel_count");
        return false;
    }
    a.mChannels = descriptor->GetInt(std::string("ChannelCount"));
    return true;
}

} // namespace QemMxf
