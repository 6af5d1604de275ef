/*
 * Connects the clip interface to two workers, MpegDec for reading and MpegEnc for writing MPEG
 * streams. For reading, AnalyzeHeader creates and opens the decoder, and GetFrame and
 * LoadAudioFrames then check their arguments and fetch from it. For writing, CreateHeader turns
 * the option text into encoder settings, the first picture or audio block creates the encoder, and
 * EndWriting finishes it. mIsRecordable separates the two: the reading calls refuse a clip opened
 * for writing, and CreateHeader refuses one that is not. Settings from the configuration are
 * shared by the whole process.
 */
#include "omek/codec/OmekMpeg.h"

#include "omek/codec/MpegDec.h"
#include "omek/codec/MpegEnc.h"
#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/SoundEnd.h"
#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/io/OmekSound.h"
#include "qemcore/OmekOption.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#define MPEG_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MPEG_SOURCE text)

OmekMpegSettings_t& OmekMpegSettings()
{
    static OmekMpegSettings_t settings;
    return settings;
}

OmekMpeg::OmekMpeg()
{
    mHasAudio = true;
    mHasVideo = true;
    mAudioTrackCount = 0;
    mIsVirtual = true;
    mIsContainer = true;
    mExpectedHeaderSize = 0;  // the module reads the file itself
}

OmekMpeg::~OmekMpeg()
{
    // Both workers were built from *this, so they go while the object's other members still exist.
    mpDec.reset();
    mpEnc.reset();
}

// Lists the capability lines one at a time: indexes 0 to 14 return true, and the first false at 15
// ends the list. The text pointer is optional, and the lines are static, so the caller does not
// free them.
bool OmekMpeg::GetCapability(unsigned index, const char** line)
{
    static const char* const kLines[15] = {
#define AUDIO_TAIL ",audio8=0x0,audio16=0xFF,audio20=0x0,audio24=0x0,audio32=0x0\n"
        "cap pixel=3,x=720,y=486,fps=29.97" AUDIO_TAIL,
        "cap pixel=3,x=720,y=576,fps=25" AUDIO_TAIL,
        "cap pixel=3,x=1280,y=720,fps=23.976" AUDIO_TAIL,
        "cap pixel=3,x=1280,y=720,fps=24" AUDIO_TAIL,
        "cap pixel=3,x=1280,y=720,fps=25" AUDIO_TAIL,
        "cap pixel=3,x=1280,y=720,fps=29.97" AUDIO_TAIL,
        "cap pixel=3,x=1280,y=720,fps=30" AUDIO_TAIL,
        "cap pixel=3,x=1280,y=720,fps=50" AUDIO_TAIL,
        "cap pixel=3,x=1280,y=720,fps=59.94" AUDIO_TAIL,
        "cap pixel=3,x=1920,y=1080,fps=23.976" AUDIO_TAIL,
        "cap pixel=3,x=1920,y=1080,fps=24" AUDIO_TAIL,
        "cap pixel=3,x=1920,y=1080,fps=25" AUDIO_TAIL,
        "cap pixel=3,x=1920,y=1080,fps=29.97" AUDIO_TAIL,
        "cap pixel=3,x=1920,y=1080,fps=30" AUDIO_TAIL,
        "cap pixel=186,x=1920,y=1080,fps=29.97" AUDIO_TAIL,
#undef AUDIO_TAIL
    };
    if (index >= 15) {
        if (line)
            *line = nullptr;
        return false;
    }
    if (line)
        *line = kLines[index];
    return true;
}

int OmekMpeg::GetSampling()
{
    // Values other than 2 and 3, including the -1 that CreateHeader sets for an option not given,
    // count as 4:2:0.
    return mChromaFormat == 2 ? 422 : mChromaFormat == 3 ? 444 : 420;
}

bool OmekMpeg::IsYuv() { return true; }

const char* OmekMpeg::GetTypeKey() { return "MPEG"; }

const char* OmekMpeg::GetFormatDescription(bool wanted)
{
    // The type key stands in for an unknown stream kind when a text is wanted; otherwise the
    // result may be an empty string. The pointer into mStreamKind lasts until that string changes.
    if (wanted && mStreamKind.empty())
        return GetTypeKey();
    return mStreamKind.c_str();
}

namespace {

// Shared by both subformat getters. The caller passes its whole error text because MPEG_ERROR
// takes literals alone. An empty text returns false without a message and leaves out untouched.
bool CopyText(const std::string& text, char* out, int allocated, const char* invalid)
{
    if (!out || allocated < 1) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, invalid);
        return false;
    }
    if (text.empty())
        return false;
    std::strncpy(out, text.c_str(), static_cast<std::size_t>(allocated));
    // strncpy writes no terminator when the text fills the buffer: with 5 bytes, "MPEG2 Video" is
    // cut to "MPEG".
    out[allocated - 1] = '\0';
    return true;
}

}  // namespace

bool OmekMpeg::GetVideoSubformat(char* out, int allocated)
{
    return CopyText(mVideoSubformat, out, allocated,
                    OMEK_MPEG_SOURCE "OmekMpeg::GetVideoSubformat - Invalid arguments.");
}

bool OmekMpeg::GetAudioSubformat(char* out, int allocated)
{
    return CopyText(mAudioSubformat, out, allocated,
                    OMEK_MPEG_SOURCE "OmekMpeg::GetAudioSubformat - Invalid arguments.");
}

bool OmekMpeg::SupportedPixelTypes(const int** list, int* count)
{
    static const int kTypes[] = {3};
    *list = kTypes;
    *count = 1;
    return true;
}

bool OmekMpeg::SupportedAudioBits(const int** list, int* count)
{
    static const int kBits[] = {16, 24};
    *list = kBits;
    *count = 2;
    return true;
}

// Builds a fixed record of 70700 bytes once and returns the same pointer on every call. It holds
// the tag "doca", then 114 numbers of 4 bytes, 460 bytes in all, and zeros up to the end. Null
// means that the allocation failed; as the once flag is then spent, later calls return null too.
const unsigned char* OmekMpeg::FormatCapsRecord()
{
    static std::once_flag once;
    static std::unique_ptr<unsigned char[]> record;
    std::call_once(once, [] {
        record.reset(new (std::nothrow) unsigned char[70700]());
        if (!record) {
            GlobalOmekLog.Log(OmekLogTrace, 70700,
                              OMEK_MPEG_SOURCE "OmekMpeg::GetSdkConstants(): ERROR - Failed to allocate mpFormatCaps! "
                                               "See 'mInt' for requested byte count. Returning failure.");
            return;
        }
        std::vector<std::int32_t> v = {1, 70700, 2, 0};
        auto range = [&v](int a, int b) {
            for (int i = a; i <= b; ++i)
                v.push_back(i);
        };
        range(1, 12);
        v.push_back(50);
        range(13, 28);
        v.push_back(28);
        range(29, 32);
        v.push_back(32);
        range(33, 41);
        v.push_back(41);
        range(42, 44);
        v.push_back(50);
        for (int x : {8, 7, 5, 4, 3, 2, 1, 10, 8, 6, 4, 15, 1, 2, 3, 1, 0})
            v.push_back(x);
        range(0, 15);
        range(1, 14);
        range(1, 14);
        std::memcpy(record.get(), "doca", 4);
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::uint32_t u = static_cast<std::uint32_t>(v[i]);
            // Written byte by byte, low byte first, so the record is the same on any host: 70700
            // is 0x1142C and becomes 2C 14 01 00.
            unsigned char* p = record.get() + 4 + 4 * i;
            p[0] = static_cast<unsigned char>(u);
            p[1] = static_cast<unsigned char>(u >> 8);
            p[2] = static_cast<unsigned char>(u >> 16);
            p[3] = static_cast<unsigned char>(u >> 24);
        }
    });
    return record.get();
}

int OmekMpeg::GetFormatCaps()
{
    const unsigned char* record = FormatCapsRecord();
    if (!record) {
        MPEG_ERROR("OmekMpeg::GetFormatCaps(): ERROR - GetSdkConstants() failed! Returning '0'.");
        return 0;
    }
    return 70700;  // the record's size; FormatCapsRecord() gives its bytes
}

// Maps a video type number to its display text. Numbers between the listed groups, such as 5 or
// 20, give "Not Available"; 19, which CreateHeader sets for pixel 186, gives "MPEG HD Video".
const char* OmekMpeg::VideoSubformatOf(int t)
{
    if (t == 0)
        return "MPEG1 Video";
    if (t == 1)
        return "MPEG1 VideoCD";
    if (t == 2 || t == 4 || (t >= 8 && t <= 12) || t == 50)
        return "MPEG2 Video";
    if (t == 3)
        return "MPEG2 SuperVCD";
    if (t == 18 || t == 19 || t == 25)
        return "MPEG HD Video";
    if (t == 26 || t == 27)
        return "MPEG Blu-Ray Video";
    if (t >= 28 && t <= 43)
        return "MPEG XDCAM Video";
    if (t == 44)
        return "MPEG AVCHD Video";
    return "Not Available";
}

const char* OmekMpeg::AudioSubformatOf(int t)
{
    static const char* const kTexts[14] = {"Not Available",
                                           "MPEG Layer1 Audio",
                                           "MPEG Layer2 Audio",
                                           "MPEG Layer3 Audio",
                                           "LPCM Audio",
                                           "Dolby Digital (AC3) Audio",
                                           "MPEG-2 AAC Audio",
                                           "MPEG-4 AAC Audio",
                                           "Digital Theater Sound (DTS) Audio",
                                           "Sony Dynamic Digital Sound (SDDS) Audio",
                                           "AES3 SMPTE 302M PCM Audio",
                                           "AES3 SMPTE 331M PCM Audio",
                                           "AES3 SMPTE 382M PCM Audio",
                                           "LPCM Audio"};
    // Valid numbers are 1 to 13; 0, negative and larger ones fall back to the first text, so the
    // index stays inside the table.
    return t < 1 || t > 13 ? kTexts[0] : kTexts[t];
}

// Opens the clip for reading. The header bytes are not looked at, since the decoder reads the file
// itself; the offset and count are merely checked. The decoder is opened for either pictures or
// sound: a clip with video goes through Open, and OpenAudio is used when it has none.
bool OmekMpeg::AnalyzeHeader(const char*, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (mIsRecordable) {
        MPEG_ERROR("OmekMpeg::AnalyzeHeader - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (fileOffset != 0) {
        MPEG_ERROR("OmekMpeg::AnalyzeHeader - fileOffset != 0");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (filled < 0) {
        MPEG_ERROR("OmekMpeg::AnalyzeHeader - filled < 0");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    EvaluateAudioOption(mOptions);
    // A repeated call keeps the open decoder instead of opening the file again.
    if (mpDec) {
        if (!mErrorBits.decided)
            mErrorBits.Record(0);
        return true;
    }
    mpDec.reset(new (std::nothrow) MpegDec(*this));
    if (!mpDec) {
        MPEG_ERROR("OmekMpeg::AnalyzeHeader - new class MpegImp() failed");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (mHasVideo) {
        if (!mpDec->Open(*this)) {
            MPEG_ERROR("OmekMpeg::AnalyzeHeader - mpDec->Open() failed");
            SetErrorMessage("unrecognized or unsupported MPEG video subformat", 6);
            // Dropped after a failed open, or the next call would find a decoder and report
            // success.
            mpDec.reset();
            return false;
        }
        mVideoSubformat = VideoSubformatOf(mVideoType);
        mProperties.SetProperty("VideoSubformat", mVideoSubformat);
        mpDec->FirstTimecode(*this);
    } else {
        if (!mpDec->OpenAudio(*this)) {
            MPEG_ERROR("OmekMpeg::AnalyzeHeader - mpDec->OpenAudio() failed");
            SetErrorMessage("unrecognized or unsupported MPEG audio subformat", 6);
            mpDec.reset();
            return false;
        }
        mAudioSubformat = AudioSubformatOf(mAudioType);
        mProperties.SetProperty("AudioSubformat", mAudioSubformat);
    }
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekMpeg::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

// Decodes the current frame into the caller's buffer and, if a buffer for it was set, writes the
// picture's user data as an extension header. The result has no header part: headerOffset and
// headerSize are 0 and the picture lies at dataOffset.
bool OmekMpeg::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                        int* dataSize)
{
    if (mIsRecordable) {
        MPEG_ERROR("OmekMpeg  Frame - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (!mHasVideo) {
        MPEG_ERROR("OmekMpeg::GetFrame - !mHasVideo");
        SetErrorMessage("clip object not opened for video", 2);
        return false;
    }
    if (!buffer || !headerOffset || !headerSize || !dataOffset || !dataSize) {
        MPEG_ERROR("OmekMpeg::GetFrame - invalid parameter(s)");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    // The picture starts this many bytes in, a distance derived from the buffer's address, so the
    // caller must go by dataOffset and not expect the picture at the start of the buffer.
    const int padding = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
    *headerOffset = padding;
    // The padding counts against the buffer: a picture of 829440 bytes with 256 of padding needs
    // 829696.
    if (allocated < padding + mDataSize) {
        MPEG_ERROR("OmekMpeg::GetFrame - size < rHeaderOffset + mDataSize");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    const int frame = CurrentFrame();
    // A negative mClipCount sets no upper limit; a count of 100 admits frames 0 to 99.
    if (frame < 0 || (mClipCount >= 0 && frame >= mClipCount)) {
        MPEG_ERROR("OmekMpeg::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (!mpDec) {
        MPEG_ERROR("OmekMpeg::GetFrame - !mpImp");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    // User data is cleared and collected for this one decode, so what is read below belongs to
    // this frame and not to an earlier one.
    mpDec->mUserData = OmekMpegUserData{};
    mpDec->mCollectUserData = true;
    int h = 0, hs = 0, d = 0, ds = 0;
    // The decoder sees the buffer from the padding on, so its data offset d is relative to that
    // point and gets the padding added back.
    const bool ok = mpDec->GetFrame(*this, buffer + padding, allocated - padding, &h, &hs, &d, &ds);
    mpDec->mCollectUserData = false;
    if (!ok) {
        MPEG_ERROR("OmekMpeg::GetFrame - mpDec->GetFrame() failed");
        return false;
    }
    *headerOffset = 0;
    *headerSize = 0;
    *dataOffset = padding + d;
    *dataSize = ds;
    if (mpExtBuffer && mExtSize > 0 && mpExtFilled) {
        const OmekMpegUserData& u = mpDec->mUserData;
        const bool empty = u.captionLength < 1 && u.barLength < 1 && u.afdLength < 1;
        // Only the first frame examined here can clear mUserDataPresent; later frames without user
        // data leave it alone.
        if (!mUserDataExamined) {
            mUserDataExamined = true;
            if (empty)
                mpDec->mUserDataPresent = false;
        }
        *mpExtFilled = 0;
        // The caller's count is already 0 here, so a frame without user data reports an empty
        // header. Aspect 16:9 gives 32 > 27 and is wide, while 4:3 gives 8 > 9 and is not.
        if (!empty) {
            // A coded frame wider than 4:3 (aspect numbers above 1.5) counts as 16:9.
            const int wide = mAspectX > 0 && mAspectY > 0 && 2 * mAspectX > 3 * mAspectY ? 1 : 0;
            if (!OmekAncTools::WriteMpegUserDataAncToQemExtensionHeader(frame, mY, wide, &u, mpExtBuffer, mExtSize,
                                                                        mpExtFilled))
                MPEG_ERROR("OmekMpeg::GetFrame - OmekAncTools::WriteMpegUserDataAncToQemExtensionHeader() failed!");
        }
    }
    return true;
}

// A record that names its source frame is the current transwrap context for
// this call only, also when an exception passes.
bool OmekMpeg::PutFrame(OmekImage* frame, const QemCore::Raster& raster, const OmekWrapContext* wrap)
{
    const qemos::FailureScope scope = LedgerScope();
    // Holds a reference to the member and a copy of its value, so the destructor puts back what
    // was there on entry, not just null.
    struct Restore {
        const OmekWrapContext*& current;
        const OmekWrapContext* previous;
        ~Restore() { current = previous; }
    } restore{mpWrapContext, mpWrapContext};
    // A record without a decoder or with a negative frame leaves the member as it was.
    if (wrap && wrap->mpDecoder && wrap->mFrame >= 0)
        mpWrapContext = wrap;
    return OmekIo::PutFrame(frame, raster, wrap);
}

// Encodes one picture. The buffer must start with the picture, hence the offset of 0, and filled
// bytes of it are passed to the encoder. An encoder failure is returned after the closing trace,
// so the timing is logged for it as well.
bool OmekMpeg::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    GlobalOmekLog.Log(OmekLogTrace, CurrentFrame(), OMEK_MPEG_SOURCE "OmekMpeg::PutFrame - entering");
    const auto started = std::chrono::steady_clock::now();
    if (!mIsRecordable) {
        MPEG_ERROR("OmekMpeg::PutFrame - !mIsRecordable");
        SetErrorMessage("clip object not opened for writing", 2);
        return false;
    }
    if (!buffer) {
        MPEG_ERROR("OmekMpeg::PutFrame - !pBuffer");
        return false;
    }
    if (allocated <= 0) {
        MPEG_ERROR("OmekMpeg::PutFrame - allocated <= 0");
        return false;
    }
    if (offset != 0) {
        MPEG_ERROR("OmekMpeg::PutFrame - offset != 0");
        return false;
    }
    if (filled <= 0) {
        MPEG_ERROR("OmekMpeg::PutFrame - filled <= 0");
        return false;
    }
    if (filled > allocated) {
        MPEG_ERROR("OmekMpeg::PutFrame - offset + filled > allocated");
        return false;
    }
    // Created with the first picture or audio block, whichever comes first, and then shared with
    // SaveAudioFrames, so both kinds go to one encoder. It is given the clip as it stands at that
    // moment, so the settings must be complete before.
    if (!mpEnc) {
        mpEnc.reset(new (std::nothrow) MpegEnc(*this));
        if (!mpEnc) {
            MPEG_ERROR("OmekMpeg::PutFrame - new class MxfImp() failed");
            return false;
        }
    }
    const bool ok = mpEnc->PutFrame(*this, reinterpret_cast<const std::uint8_t*>(buffer), filled);
    if (!ok)
        MPEG_ERROR("OmekMpeg::PutFrame - mpEnc->PutFrame() failed");
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    GlobalOmekLog.Logf(OmekLogTrace, CurrentFrame(), OMEK_MPEG_SOURCE "OmekMpeg::PutFrame - leaving (%lld us)",
                       static_cast<long long>(micros));
    return ok;
}

// The position is ignored and not passed on, so the encoder has just the order of the calls to
// place the samples by.
bool OmekMpeg::SaveAudioFrames(std::int64_t, int frames, int channels, int layout, const int* samples, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    if (frames == 0 || channels == 0)
        return true;
    if (!mpEnc) {
        mpEnc.reset(new (std::nothrow) MpegEnc(*this));
        if (!mpEnc) {
            MPEG_ERROR("OmekMpeg::SaveAudioFrames - new class MxfImp() failed");
            return false;
        }
    }
    if (!mpEnc->SaveAudioFrames(frames, channels, samples, layout, size, *this)) {
        MPEG_ERROR("OmekMpeg::SaveAudioFrames - mpEnc->SaveAudioFrames failed");
        return false;
    }
    return true;
}

bool OmekMpeg::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    // A clip that wrote nothing has no encoder and goes straight to the base class. If Finish()
    // fails, the base class step is left out.
    if (!mpEnc || mpEnc->Finish())
        return OmekIoExProp::EndWriting();
    MPEG_ERROR("OmekMpeg::EndWriting - the files could not be finished");
    return false;
}

// Fills a request that may reach beyond either end of the recording: silence in front (lead),
// decoded samples (middle), silence behind (trail). With mClipStart 0 and a total of 500, 1000
// samples from -100 split into 100 silent, 500 decoded from position 0 and 400 silent.
bool OmekMpeg::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                               int* filled)
{
    if (offset)
        *offset = 0;
    if (filled)
        *filled = 0;
    if (!pBuffer || allocated < 0 || samples < 0 || mAudio.mChannels <= 0 || !offset || !filled) {
        MPEG_ERROR("OmekMpeg::LoadAudioFrames - !pBuffer || allocated < 0 || samples < 0 || mAudio.mChannels <= 0");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (mIsRecordable) {
        MPEG_ERROR("OmekMpeg  Sample - mIsRecordable");
        SetErrorMessage("clip object not opened for reading", 2);
        return false;
    }
    if (!mHasAudio) {
        MPEG_ERROR("OmekMpeg::LoadAudioFrames - !mHasAudio");
        SetErrorMessage("clip object not opened for audio", 2);
        return false;
    }
    // Room is counted as 32 bits per channel, whatever mAudio.mBits says: 1920 stereo sample
    // frames take 1920 * 8 = 15360 bytes.
    const std::int64_t frameBytes = static_cast<std::int64_t>(mAudio.mChannels) * 4;
    const std::int64_t requested = frameBytes * samples;
    if (allocated < requested) {
        MPEG_ERROR("OmekMpeg::LoadAudioFrames - allocated < requested_bytes");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (mPlayHints.valid && mPlayHints.muteAudio) {
        std::memset(pBuffer, 0, static_cast<std::size_t>(requested));
        return true;
    }
    if (!mpDec) {
        MPEG_ERROR("OmekMpeg::LoadAudioFrames - !mpImp");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    std::int64_t position = firstSample + static_cast<std::int64_t>(mClipStart);
    std::int64_t lead = 0;
    if (position < 0) {
        // A request wholly in front of the start is silence throughout: lead is capped at samples,
        // and middle becomes 0.
        lead = std::min<std::int64_t>(-position, samples);
        position = 0;
    }
    const std::int64_t total = mAudio.mTotalFrames;
    std::int64_t middle = samples - lead;
    std::int64_t trail = 0;
    // With a negative total there is no end to compare with, and nothing is cut. The cap on trail
    // handles a request wholly behind the end: 100 samples from 600 with a total of 500 give
    // min(100, 200) = 100.
    if (total >= 0 && position + middle > total) {
        trail = std::min<std::int64_t>(middle, position + middle - total);
        middle -= trail;
        // When the decoder reports its sound end as refused, a read past that end goes to the
        // failure helper instead of being filled with silence.
        if (mpDec && mpDec->SoundEndRefused())
            return FailReadBehindRefusedSoundEnd(*this, OMEK_MPEG_SOURCE "OmekMpeg::LoadAudioFrames", total);
    }
    if ((lead > 0 && !FillZero(pBuffer, static_cast<int>(lead * frameBytes))) ||
        (trail > 0 &&
         !FillZero(pBuffer + (lead + middle) * frameBytes, static_cast<int>(trail * frameBytes)))) {
        MPEG_ERROR("OmekMpeg::LoadAudioFrames - FillZero() failed");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    int got = 0;
    if (middle > 0) {
        char* at = pBuffer + lead * frameBytes;
        const int room = static_cast<int>(allocated - lead * frameBytes);
        int header = 0;
        // A failed read is tried once more after reopening the audio file at the same position,
        // provided that position lies before mClipStart + mClipCount; a second failure is final.
        if (!mpDec->LoadAudioFrames(*this, position, static_cast<int>(middle), at, room, &header, &got)) {
            if (position < static_cast<std::int64_t>(mClipStart + mClipCount)) {
                if (!mpDec->ReopenAudioFile(*this, position)) {
                    MPEG_ERROR("OmekMpeg::LoadAudioFrames - mpDec->ReopenAudioFile() failed");
                    return false;
                }
                if (!mpDec->LoadAudioFrames(*this, position, static_cast<int>(middle), at, room, &header, &got)) {
                    MPEG_ERROR("OmekMpeg::LoadAudioFrames - mpDec->LoadAudioFrames() failed after reopening file");
                    return false;
                }
            } else {
                MPEG_ERROR("OmekMpeg::LoadAudioFrames - mpDec->LoadAudioFrames() failed");
                SetErrorMessage("internal program error", 2);
                return false;
            }
        }
    }
    *filled = static_cast<int>(got + (lead + trail) * frameBytes);
    return true;
}

bool OmekMpeg::GetAudioEditUnit(OmekSound&, int, std::int64_t, int)
{
    MPEG_ERROR("OmekMpeg::GetAudioEditUnit - not supported");
    return false;
}

bool OmekMpeg::PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int first, int second)
{
    const qemos::FailureScope scope = LedgerScope();
    return GenericPutAudioEditUnit(in, format, first, second);
}

// Describes the samples as LoadAudioFrames lays them out, so 32 bits are reported and not
// mAudio.mBits.
OmekSoundProps* OmekMpeg::GetSoundProps(OmekSoundProps* out, int samples)
{
    if (!out)
        return nullptr;
    out->Clear();
    out->mFrequency = mAudio.mFrequency;
    out->mChannels = mAudio.mChannels;
    out->mBits = 32;
    out->mContainerBits = 32;
    out->mSamples = samples;
    return out;
}

// Keeps both pointers for later GetFrame calls, which write through them, so they must stay valid
// until replaced. A null buffer, a null count pointer or a size of 0 turns the extension header
// off.
bool OmekMpeg::SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled)
{
    mpExtBuffer = buffer;
    mExtSize = allocated;
    mpExtFilled = filled;
    return true;
}

// Derives the encoder settings from the option text. Values get their default first and keep it
// when the option is absent; for several of them -1 stands for not given. The picture settings are
// read on each call for a clip with video, while mAudioPartDone keeps the audio settings from
// being read twice.
bool OmekMpeg::CreateHeader()
{
    const char* options = mOptions;
    mVideoType = 0;
    OmekOption("mpegvc_type", mVideoType, options);
    if (!mIsRecordable) {
        MPEG_ERROR("OmekMpeg::CreateHeader - !mIsRecordable");
        SetErrorMessage("clip object not opened for writing", 2);
        return false;
    }
    mAvidProxy = false;
    OmekOption("avid_proxy", mAvidProxy, options);
    EvaluateAudioOption(options);
    if (mHasVideo) {
        mPixel = 16;
        OmekOption("pixel", mPixel, options);
        mProfile = mLevel = mChromaFormat = mBitRateMode = -1;
        OmekOption("mpegvc_profile", mProfile, options);
        OmekOption("mpegvc_level", mLevel, options);
        OmekOption("mpegvc_chromaformat", mChromaFormat, options);
        OmekOption("mpegvc_bitratemode", mBitRateMode, options);
        mAverageBitRate = mMaxBitRate = mMinBitRate = 0;
        OmekOption("mpegvc_averagebitrate", mAverageBitRate, options);
        OmekOption("mpegvc_maxbitrate", mMaxBitRate, options);
        OmekOption("mpegvc_minbitrate", mMinBitRate, options);
        mGopN = 15;
        mGopM = 3;
        OmekOption("mpegvc_gopn", mGopN, options);
        OmekOption("mpegvc_gopm", mGopM, options);
        mClosedGopInterval = mDcPrecision = mMsPrecision = -1;
        OmekOption("mpegvc_closedgopinterval", mClosedGopInterval, options);
        OmekOption("mpegvc_dcprecision", mDcPrecision, options);
        OmekOption("mpegvc_msprecision", mMsPrecision, options);
        mFrameRate = 25;
        OmekOption("fps", mFrameRate, options);
        mDataOffset = 0;
        mLinePitch = GetLinePitch(mPixel, mX);
        if (mLinePitch < 1) {
            MPEG_ERROR("OmekMpeg::CreateHeader - OmekIo::GetLinePitch() failed");
            return false;
        }
        mDataSize = mLinePitch * mY;
        // Pixel 186 fixes the stream settings after the options were read, so options for these
        // fields have no effect. The aspect numbers 17280 and 12960 reduce to 4:3.
        if (mPixel == 186) {
            mVideoType = 19;
            mAverageBitRate = mMaxBitRate = 25000000;
            mProfile = 4;
            mLevel = 6;
            mBitRateMode = 1;
            mGopN = 15;
            mGopM = 3;
            mAspectX = 17280;
            mAspectY = 12960;
        }
    }
    if (mAudioPartDone)
        return true;
    if (mClipCount <= 0 && mClipCount != -1) {
        MPEG_ERROR("OmekMpeg::CreateHeader - mClipCount <= 0 && mClipCount != -1");
        return false;
    }
    mAudioPartDone = true;
    // Values that are already set win over the options: the channel option is read just while the
    // field is -1, and the bits option while it is below 1.
    int value = 2;
    if (mAudio.mChannels == -1) {
        OmekOption("channels", value, options);
        mAudio.mChannels = value;
    }
    if (mAudio.mBits < 1) {
        value = 16;
        OmekOption("bits", value, options);
        mAudio.mBits = value;
    }
    if (mAudio.mFrequency == -1) {
        // "freq" is read second, so it wins when both spellings are given.
        double frequency = 48000;
        OmekOption("frequency", frequency, options);
        OmekOption("freq", frequency, options);
        mAudio.mFrequency = frequency;
    }
    if (mTimeReference == -1) {
        std::int64_t reference = 0;
        OmekOption("timereference", reference, options);
        mTimeReference = reference;
    }
    mAudioType = 0;
    OmekOption("mpegac_type", mAudioType, options);
    mAudioBitRateIndex = -1;
    OmekOption("mpegac_bitratetype", mAudioBitRateIndex, options);
    // Overrides the audio options in the same way as the picture settings above. Type 10 is "AES3
    // SMPTE 302M PCM Audio" in AudioSubformatOf; for video essence the last test sets the type
    // back to 0.
    if (mPixel == 186) {
        mAudio.mFrequency = 48000;
        mAudioType = 10;
        mAudioBitRateIndex = 14;
        mAspectX = 17280;
        mAspectY = 12960;
        if (mEssenceType == Omek::EssenceTypeVideo)
            mAudioType = 0;
    }
    if (mAudio.mFrequency < 1000 || mAudio.mFrequency > 1000000) {
        MPEG_ERROR("OmekMpeg::CreateHeader - unsupported mAudio.mFrequency");
        return false;
    }
    if (mAudio.mChannels < 1 || mAudio.mChannels > 32) {
        MPEG_ERROR("OmekMpeg::CreateHeader - unsupported mAudio.mChannels");
        return false;
    }
    const int b = mAudio.mBits;
    // Type 10 takes 16 or 24 bits. With the bits not set before, "pixel=186,bits=32" is therefore
    // refused, unless the essence type is video, where type 0 admits 32.
    const bool bitsOk = mAudioType == 10 ? (b == 16 || b == 24) : (b == 8 || b == 16 || b == 24 || b == 32);
    if (!bitsOk) {
        MPEG_ERROR("OmekMpeg::CreateHeader - unsupported mAudio.mBits");
        GlobalOmekLog.Log(OmekLogTrace, b, OMEK_MPEG_SOURCE "OmekMpeg::CreateHeader - mAudio.mBits");
        return false;
    }
    mDataOffset = 0;
    mDataSize = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Settings

void OmekMpeg::ResetSettings() { OmekMpegSettings() = OmekMpegSettings_t(); }

bool OmekMpeg::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MPEG]", &OmekMpeg::ConfigLine,
                                  OMEK_MPEG_SOURCE "OmekMpeg::ConfigSection - !pLine");
}

// Takes one setting per line: the tests run in order and the first option found returns, so a
// second one on the same line is not read. A line with none of them is an error.
bool OmekMpeg::ConfigLine(const char* line)
{
    if (!line) {
        MPEG_ERROR("OmekMpeg::ConfigLine - !pLine");
        return false;
    }
    OmekMpegSettings_t& s = OmekMpegSettings();
    bool flag = false;
    int value = 0;
    if (OmekOption("hidevbi", flag, line)) {
        s.hideVbi = flag;
        GlobalOmekLog.Log(OmekLogTrace, flag, OMEK_MPEG_SOURCE "OmekMpeg::mHideVbi");
        return true;
    }
    if (OmekOption("encoder_prefiltering", value, line)) {
        s.prefiltering = value;
        GlobalOmekLog.Log(OmekLogTrace, value, OMEK_MPEG_SOURCE "OmekMpeg::mVideoEncoderPrefiltering");
        return true;
    }
    if (OmekOption("encoder_motion_search_quality", value, line)) {
        s.motionSearchQuality = value;
        GlobalOmekLog.Log(OmekLogTrace, value, OMEK_MPEG_SOURCE "OmekMpeg::mVideoEncoderMotionSearchQuality");
        return true;
    }
    if (OmekOption("encoder_perf_offline", flag, line)) {
        s.perfOffline = flag;
        GlobalOmekLog.Log(OmekLogTrace, flag, OMEK_MPEG_SOURCE "OmekMpeg::mVideoEncoderModePerfOffline");
        return true;
    }
    if (OmekOption("encoder_perf_level", value, line)) {
        s.perfLevel = value;
        GlobalOmekLog.Log(OmekLogTrace, value, OMEK_MPEG_SOURCE "OmekMpeg::mVideoEncoderModePerfLevel");
        return true;
    }
    if (OmekOption("get_start_tc_only", flag, line)) {
        s.getStartTcOnly = flag;
        GlobalOmekLog.Log(OmekLogTrace, flag, OMEK_MPEG_SOURCE "OmekMpeg::mGetStartTcOnly");
        return true;
    }
    if (OmekOption("transcoding_bypass_scaler", flag, line)) {
        s.transcodingBypassScaler = flag;
        GlobalOmekLog.Log(OmekLogTrace, flag, OMEK_MPEG_SOURCE "OmekMpeg::mTranscodingBypassScaler");
        return true;
    }
    MPEG_ERROR("OmekMpeg::ConfigLine - unsupported configuration");
    return false;
}

const OmekFormatModule& OmekMpegFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "mpeg";
        m.typeKey = "MPEG";
        m.create = OmekCreate<OmekMpeg>;
        m.configSection = &OmekMpeg::ConfigSection;
        m.resetSettings = &OmekMpeg::ResetSettings;
        // When the MPEG reader cannot open a file, the step turns to the "ffmedia" format; Open()
        // runs just if that change succeeded.
        m.stillFailed = [](OmekAutoOpenStep& step) {
            return step.Become("ffmedia", "OmekIo::AutoOpen - OmekFileFormat::New( \"ffmedia\" ) failed") &&
                   step.Open();
        };
        return m;
    }();
    return module;
}
