/*
 * Overwrites picture, sound or timecode data inside an existing MXF file. The factory accepts a
 * file by its ending; the reader is then opened and the data handlers are set up either by Init()
 * or on the first video or audio call. Each modify method points a handler at the caller's data,
 * lets it do the file access and takes the pointer away again. Video and audio writes share the
 * cached start and length of the essence and are checked against that length first, while timecode
 * writes go frame by frame through the index table. Failures are logged and reported as false.
 */
#include "libqemfilemodification/FileModification.h"

#include "libqemmxf/MxfDataHandlers.h"
#include "libqemmxf/MxfLog.h"
#include "libqemmxf/MxfReader.h"
#include "platform/qemlog/QemLog.h"
#include "qemcore/EditUnit.h"
#include "qemcore/Timecode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace QemFileModification {

using namespace mxflib;

namespace {

constexpr const char* kSource = "vrel/libqemfilemodification/mxf_file_modification";
constexpr int kFrameHeaderSize = 512;

#define FN_OPEN "QemFileModification::FileModificationMxf::OpenFile"
#define FN_INIT_HANDLERS "QemFileModification::FileModificationMxf::InitDataHandlers"
#define FN_INIT "QemFileModification::FileModificationMxf::Init"
#define FN_START "QemFileModification::FileModificationMxf::GetOpAtomEssenceStartPosition"
#define FN_VIDEO "QemFileModification::FileModificationMxf::ModifyVideo"
#define FN_AUDIO "QemFileModification::FileModificationMxf::ModifyAudio"
#define FN_TC "QemFileModification::FileModificationMxf::ModifyTimecode"

void Fail(int line, const char* function, const char* text)
{
    QemMxf::LogError(kSource, line, function, text);
}

// This is a macro so that __LINE__ gives the line of the failing check and not a line inside
// Fail().
#define FAIL(function, text) Fail(__LINE__, (function), (text))

// The format must hold exactly one %d for the frame; text beyond 199 characters is cut off. The
// function name is fixed because only ModifyTimecode() reports through here.
void FailFrame(int line, const char* format, int frame)
{
    char text[200];
    std::snprintf(text, sizeof text, format, frame);
    QemCore::Log(2, 0, "FileModificationMxf", text, kSource, line, FN_TC);
}

bool EndsWithMxf(const std::string& name)
{
    // Without this check the subtraction below would wrap around for short names. A bare ".mxf"
    // has four characters and passes.
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    // std::tolower() is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the cast to unsigned char.
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".mxf";
}

// Tells whether a frame can be located by multiplication. PrepareVideoLayout() refuses other
// types, and ModifyTimecode() passes the index table a frame size of 0 for them.
bool ConstantFrameSizeType(int type)
{
    return QemMxf::IsAvcIntraType(type) || QemMxf::IsDvType(type) || QemMxf::IsDnxhdType(type);
}

} // namespace

// Returns null for a name without the .mxf ending, in upper or lower case, and also when memory
// runs out. The caller owns the returned object. No file is opened here, so a non-null result says
// nothing about whether the file can be read.
FileModification* CreateFileModification(const std::string& fileName, const std::string& options, int flags)
{
    if (!EndsWithMxf(fileName))
        return nullptr;
    auto* modification = new (std::nothrow) FileModificationMxf(fileName, options);
    // The flags decide which handlers InitDataHandlers() creates, so they have to be set before
    // Init() or the first modify call.
    if (modification)
        modification->mFlags = flags;
    return modification;
}

FileModificationMxf::FileModificationMxf(const std::string& fileName, const std::string& options)
    : FileModification(fileName, options)
{
}

FileModificationMxf::~FileModificationMxf() = default;

bool FileModificationMxf::Init()
{
    if (!OpenFile()) {
        FAIL(FN_INIT, "OpenFile() failed");
        return false;
    }
    if (!InitDataHandlers()) {
        FAIL(FN_INIT, "InitDataHandlers() failed");
        return false;
    }
    return true;
}

// The reader object is created once and kept, but Open() runs on each call. The video and audio
// methods therefore come here only when there is no open file, while ModifyTimecode() comes here
// each time.
bool FileModificationMxf::OpenFile()
{
    if (!mpMxfReader) {
        mpMxfReader.reset(new (std::nothrow) QemMxf::MxfReader(mFileName));
        if (!mpMxfReader) {
            FAIL(FN_OPEN, "!mpMxfReader");
            return false;
        }
    }
    if (!mpMxfReader->Open(mOptions, false)) {
        FAIL(FN_OPEN, "mpMxfReader->Open() failed");
        return false;
    }
    return true;
}

// Sets up the handlers that mFlags asks for, as far as the file has such tracks. A requested kind
// without tracks is skipped and still counts as success, so callers have to look for the handler
// afterwards.
bool FileModificationMxf::InitDataHandlers()
{
    if (!mpMxfReader) {
        FAIL(FN_INIT_HANDLERS, "!mpMxfReader");
        return false;
    }
    QemMxf::MxfReader& r = *mpMxfReader;
    if ((mFlags & ModifyVideoFlag) && r.mVideoTrackCount > 0) {
        if (!r.OpenVideo()) {
            FAIL(FN_INIT_HANDLERS, "mpMxfReader->OpenVideo() failed");
            return false;
        }
        // The file type is tested only after the track has been opened, here and in the audio part
        // below.
        if (r.mFileType != 4) {
            FAIL(FN_INIT_HANDLERS, "Only P2 is supported for file modify");
            return false;
        }
        if (!r.InitVideoDataHandlers()) {
            FAIL(FN_INIT_HANDLERS, "mpMxfReader->InitVideoDataHandlers() failed");
            return false;
        }
    }
    if (!(mFlags & ModifyAudioFlag) || r.mAudioTrackCount < 1)
        return true;
    // Audio-only changes still open the video track if there is one. With the video flag set, the
    // block above has done so already.
    if (!(mFlags & ModifyVideoFlag) && r.mVideoTrackCount > 0 && !r.OpenVideo()) {
        FAIL(FN_INIT_HANDLERS, "mpMxfReader->OpenVideo() failed");
        return false;
    }
    if (!r.OpenAudio()) {
        FAIL(FN_INIT_HANDLERS, "mpMxfReader->OpenAudio() failed");
        return false;
    }
    if (r.mFileType != 4) {
        FAIL(FN_INIT_HANDLERS, "Only P2 is supported for file modify");
        return false;
    }
    if (!r.InitAudioDataHandlers()) {
        FAIL(FN_INIT_HANDLERS, "mpMxfReader->InitAudioDataHandlers() failed");
        return false;
    }
    return true;
}

// Finds the first byte of the essence value and, as a side result, its length. Both are kept in
// members after the first success; 0 means failure and is never cached, so a later call tries
// again. The bounds checks in ModifyVideo() and ModifyAudio() depend on the length stored here.
std::int64_t FileModificationMxf::GetOpAtomEssenceStartPosition()
{
    if (!mpMxfReader) {
        FAIL(FN_START, "!mpMxfReader");
        return 0;
    }
    if (mEssenceStart > 0)
        return mEssenceStart;
    BodyReaderPtr body = mpMxfReader->GetBodyParser();
    QEMMXFFilePtr file = mpMxfReader->GetMxfFile();
    if (!body || !file) {
        FAIL(FN_START, "!p_body_reader || !p_file");
        return 0;
    }
    if (!body->Seek(mpMxfReader->mBodySID, 0)) {
        FAIL(FN_START, "p_body_reader->Seek( mpMxfReader->GetBodySID(), 0 ) == -1");
        return 0;
    }
    // Only the key and the length: the value is the whole clip.
    const Length length = file->Seek(body->Tell()) && file->ReadKey() ? file->ReadBER() : -1;
    if (length <= 0) {
        FAIL(FN_START, "p_file->ReadKLV() failed");
        return 0;
    }
    const Position start = file->Tell();
    // A value running past the end of the file is a damaged clip.
    if (start <= 0 || start + length > file->Size()) {
        FAIL(FN_START, "the essence runs past the end of the file");
        return 0;
    }
    mEssenceStart = start;
    mEssenceLength = length;
    return start;
}

// Works out the frame size and the size of a header before the first frame, and stores both in the
// video handler. ModifyVideo() must have checked the reader and the handler and fetched the
// essence length before calling. Failures after the handler's byte count was set put it back to
// -1, because a negative count is what makes the next ModifyVideo() call try again.
bool FileModificationMxf::PrepareVideoLayout()
{
    QemMxf::MxfReader& r = *mpMxfReader;
    auto video = std::dynamic_pointer_cast<VideoDataHandler>(r.GetVideoDataHandler());
    if (!ConstantFrameSizeType(r.mVideoType)) {
        FAIL(FN_VIDEO, "only AVC-Intra, DV and DNxHD frames have a constant size");
        return false;
    }
    int size = r.GetVideoFrameSize();
    if (size <= 0) {
        FAIL(FN_VIDEO, "cbr_frame_size <= 0");
        return false;
    }
    int header = 0;
    if (QemMxf::IsAvcIntraType(r.mVideoType)) {
        // For AVC-Intra the leading header is measured by a trial read of frame 0. The handler
        // needs the nominal size for that, and the header size starts at -1 so that a read which
        // finds nothing can be told from a header of 0 bytes.
        video->mComputeFramePosition = true;
        video->mEditUnitByteCount = size;
        video->mDetectFrameHeader = true;
        video->mFirstFrameHeaderSize = -1;
        if (!r.GetBodyParser()->Seek(r.mBodySID, 0)) {
            FAIL(FN_VIDEO, "mpBodyReader->Seek( mBodySID, 0 ) == -1");
            video->mEditUnitByteCount = -1;
            return false;
        }
        // There is room for one nominal frame plus a header, as the first frame may come with one.
        std::vector<UInt8> scratch(static_cast<std::size_t>(size) + kFrameHeaderSize);
        video->mIsReading = true;
        video->mWantedFrame = 0;
        video->mpBuffer = scratch.data();
        video->mBufferSize = static_cast<UInt32>(scratch.size());
        video->mReadSize = 0;
        const bool read = r.GetGCReader()->ReadFromFile(r.GetBodyParser()->Tell(), 0);
        // The scratch buffer dies with this block, so the handler must not keep a pointer to it,
        // whether the read worked or not.
        video->mpBuffer = nullptr;
        video->mBufferSize = 0;
        if (!read || video->mFirstFrameHeaderSize < 0) {
            FAIL(FN_VIDEO, "mpGCReader->ReadFromFile() failed!");
            video->mEditUnitByteCount = -1;
            return false;
        }
        header = video->mFirstFrameHeaderSize;
    }
    // The frames must tile the essence exactly, or a frame written by the
    // nominal size would land across two frames of the file. Files whose
    // every frame carries its own parameter-set header have frames of the
    // nominal size plus that header and no separate leading header.
    const std::int64_t frames = r.mDuration;
    // Take 10 frames of 1000 bytes and a measured header of 512. A length of 10512 fits as it is;
    // 15120 means a header in each frame, so the size becomes 1512 and the header 0; 10000 means
    // no extra header at all. Other lengths are refused. Without a known duration the test is
    // skipped.
    if (frames > 0 && mEssenceLength != frames * size + header) {
        if (mEssenceLength == frames * (size + kFrameHeaderSize) && QemMxf::IsAvcIntraType(r.mVideoType)) {
            size += kFrameHeaderSize;
            header = 0;
        } else if (mEssenceLength == frames * size) {
            header = 0;
        } else {
            FAIL(FN_VIDEO, "the essence length does not match the frame size and the duration");
            video->mEditUnitByteCount = -1;
            return false;
        }
    }
    video->mComputeFramePosition = true;
    video->mEditUnitByteCount = size;
    video->mFirstFrameHeaderSize = header;
    return true;
}

// Replaces one picture. The steps build on each other: open file, handlers, essence position,
// frame layout, bounds check, write. Results of the earlier steps stay in the reader and the
// handler, so later calls go almost straight to the write.
bool FileModificationMxf::ModifyVideo(int editUnit, const std::uint8_t* pBuffer, int filled)
{
    return QemMxf::Guarded(kSource, FN_VIDEO, [&]() -> bool {
        if (editUnit < 0 || !pBuffer || filled <= 0) {
            FAIL(FN_VIDEO, "editUnitNumber < 0 || !pBuffer || filled <= 0");
            return false;
        }
        if ((!mpMxfReader || !mpMxfReader->GetMxfFile()) && !OpenFile()) {
            FAIL(FN_VIDEO, "OpenFile() failed");
            return false;
        }
        QemMxf::MxfReader& r = *mpMxfReader;
        // The handler is looked for a second time because InitDataHandlers() also succeeds when
        // the flags or the tracks gave no reason to create one.
        if (!r.GetVideoDataHandler() && (!InitDataHandlers() || !r.GetVideoDataHandler())) {
            FAIL(FN_VIDEO, "InitDataHandlers() failed");
            return false;
        }
        if (!r.GetBodyParser() || !r.GetMxfFile() || !r.GetGCReader()) {
            FAIL(FN_VIDEO, "!p_body_reader || !p_file || !p_gc_reader");
            return false;
        }
        auto video = std::dynamic_pointer_cast<VideoDataHandler>(r.GetVideoDataHandler());
        if (!video) {
            FAIL(FN_VIDEO, "SmartPtr_Cast(mpMxfReader->GetVideoDataHandler(), VideoDataHandler) failed");
            return false;
        }
        if (video->mWrappingType == WrappingTypeFrame) {
            FAIL(FN_VIDEO, "WrappingTypeFrame not supported");
            return false;
        }
        // The handler gets its start position and its file together, once. This has to come before
        // PrepareVideoLayout(), which compares against the essence length found on the way.
        if (video->mOpAtomEssenceStartPos <= 0) {
            video->mOpAtomEssenceStartPos = GetOpAtomEssenceStartPosition();
            if (video->mOpAtomEssenceStartPos <= 0) {
                FAIL(FN_VIDEO, "p_video_handler->GetOpAtomEssenceStartPos() <= 0");
                return false;
            }
            video->mpFile = r.GetMxfFile();
        }
        if (video->mEditUnitByteCount < 0 && !PrepareVideoLayout())
            return false;

        // The frame must lie inside the essence and the buffer must hold
        // exactly one frame (or frame and leading header): checked here, so
        // that a refused write leaves the file untouched.
        const std::int64_t size = video->mEditUnitByteCount;
        const int header = video->mFirstFrameHeaderSize;
        // Frame 0 starts at 0 and includes the leading header; later frames start behind it. With
        // a size of 1000 and a header of 512, frame 0 covers 1512 bytes from 0 and frame 2 covers
        // 1000 bytes from 2512. The 64-bit size keeps the product from overflowing in long clips.
        const std::int64_t at = editUnit > 0 ? size * editUnit + header : 0;
        const std::int64_t bytes = editUnit > 0 ? size : size + header;
        if (at + bytes > mEssenceLength) {
            FAIL(FN_VIDEO, "the edit unit lies beyond the essence");
            return false;
        }
        // Callers may pass later frames with a header in front, as in frame 0: in the example
        // above both 1000 and 1512 bytes are accepted for frame 2.
        if (filled != bytes && !(header > 0 && editUnit > 0 && filled == bytes + header)) {
            FAIL(FN_VIDEO, "filled != bytes_handled && filled - bytes_handled != p_video_handler->GetFirstFrameHeaderSize()");
            return false;
        }

        video->mWantedFrame = editUnit;
        // The handler uses one non-const pointer for both directions. With mIsReading off, the
        // buffer is the source of the data, which is why the const is cast away.
        video->mpBuffer = const_cast<UInt8*>(pBuffer);
        video->mBufferSize = static_cast<UInt32>(filled);
        video->mReadSize = 0;
        video->mIsReading = false;
        const int handled = video->HandleClipWrappedFile();
        video->mpBuffer = nullptr;
        video->mBufferSize = 0;
        // The handler may report fewer bytes than were passed, but only by the size of the leading
        // header.
        if (handled != filled && filled - handled != header) {
            FAIL(FN_VIDEO, "filled != bytes_handled && filled - bytes_handled != p_video_handler->GetFirstFrameHeaderSize()");
            return false;
        }
        r.GetMxfFile()->Flush();
        return true;
    });
}

// Replaces the samples of one edit unit, handing the same buffer to each audio handler in turn.
// State carries over between calls: the handler's write shift lives on only while edit units
// arrive in sequence, tracked by mLastEditUnit.
bool FileModificationMxf::ModifyAudio(int editUnit, const std::uint8_t* pBuffer, int filled)
{
    return QemMxf::Guarded(kSource, FN_AUDIO, [&]() -> bool {
        if (editUnit < 0 || !pBuffer || filled <= 0) {
            FAIL(FN_AUDIO, "editUnitNumber < 0 || !pBuffer || filled <= 0");
            return false;
        }
        if ((!mpMxfReader || !mpMxfReader->GetMxfFile()) && !OpenFile()) {
            FAIL(FN_AUDIO, "OpenFile() failed");
            return false;
        }
        QemMxf::MxfReader& r = *mpMxfReader;
        if (!r.GetAudioDataHandler(0)) {
            if (!InitDataHandlers() || !r.GetAudioDataHandler(0)) {
                FAIL(FN_AUDIO, "InitDataHandlers() failed");
                return false;
            }
            // New handlers have no earlier write to continue, so the sequence starts afresh.
            mLastEditUnit = 0;
        }
        if (!r.GetBodyParser() || !r.GetMxfFile()) {
            FAIL(FN_AUDIO, "!p_body_reader || !p_file");
            return false;
        }
        for (int i = 0; i < QEMMXF_MAX_AUDIO_TRACKS && r.GetAudioDataHandler(i); ++i) {
            auto audio = std::dynamic_pointer_cast<AudioDataHandler>(r.GetAudioDataHandler(i));
            if (!audio) {
                FAIL(FN_AUDIO, "!p_audio_handler");
                return false;
            }
            // An over-long write pushes the next edit unit only when that
            // one follows directly.
            if (mLastEditUnit == 0 || editUnit != mLastEditUnit + 1)
                audio->mWriteShift = 0;
            // Start and count are both derived from the edit unit number, since at some frame
            // rates the number of samples differs from one edit unit to the next.
            audio->mWantedSample = QemCore::EditUnit::AudioSampleStart(editUnit, r.mFrameRate, r.mAudioSamplingRate);
            audio->mSampleCount = QemCore::EditUnit::AudioSampleCount(editUnit, r.mFrameRate, r.mAudioSamplingRate);
            if (audio->mOpAtomEssenceStartPos <= 0) {
                audio->mOpAtomEssenceStartPos = GetOpAtomEssenceStartPosition();
                if (audio->mOpAtomEssenceStartPos <= 0) {
                    FAIL(FN_AUDIO, "p_audio_handler->GetOpAtomEssenceStartPos() <= 0");
                    return false;
                }
                audio->mpFile = r.GetMxfFile();
            }
            // Inside the essence, or nothing is written.
            const std::int64_t at = audio->mWantedSample * audio->mChannelCount * (audio->mBitsPerSample / 8) +
                                    audio->mWriteShift;
            if (audio->mSampleCount <= 0 || at < 0 || at + filled > mEssenceLength) {
                FAIL(FN_AUDIO, "the edit unit lies beyond the essence");
                return false;
            }
            audio->mpBuffer = const_cast<UInt8*>(pBuffer);
            audio->mBufferSize = static_cast<UInt32>(filled);
            audio->mReadSize = 0;
            audio->mIsReading = false;
            const int handled = audio->HandleClipWrappedFile();
            audio->mpBuffer = nullptr;
            audio->mBufferSize = 0;
            if (handled != filled) {
                FAIL(FN_AUDIO, "filled != bytes_handled");
                return false;
            }
        }
        r.GetMxfFile()->Flush();
        // The number moves on only after all handlers succeeded. If unit 5 fails after unit 4, a
        // repeat of 5 still counts as following directly, while going on to 6 resets the shift.
        mLastEditUnit = editUnit;
        return true;
    });
}

// Writes a running timecode into the system items, beginning with the given BCD value at
// startFrame. A count of 0 or less means up to the last frame. Frames are rewritten one at a time,
// so a false result can come after some of them have been handled.
bool FileModificationMxf::ModifyTimecode(int timecode, int startFrame, int count)
{
    return QemMxf::Guarded(kSource, FN_TC, [&]() -> bool {
        if (!OpenFile()) {
            FAIL(FN_TC, "OpenFile() failed");
            return false;
        }
        QemMxf::MxfReader& r = *mpMxfReader;
        if (r.mOperationalPattern != QemMxf::Op1a) {
            FAIL(FN_TC, "Not OP1A");
            return false;
        }
        if (r.mVideoTrackCount > 0 && !r.OpenVideo()) {
            FAIL(FN_TC, "mpMxfReader->OpenVideo() failed");
            return false;
        }
        if (!r.HasSystemItems()) {
            FAIL(FN_TC, "File has possibly no system items.");
            return false;
        }
        if (!r.InitSystemItemDataHandler()) {
            FAIL(FN_TC, "mpMxfReader->InitSystemItemDataHandler() failed");
            return false;
        }
        BodyReaderPtr body = r.GetBodyParser();
        GCReaderPtr gc = r.GetGCReader();
        const int totalFrames = r.mDuration;
        if (!body || !r.GetMxfFile() || !gc || totalFrames <= 0 || r.mBodySID == 0) {
            FAIL(FN_TC, "!p_body_reader || !p_file || !p_gc_reader || total_frames <= 0 || body_sid <= 0");
            return false;
        }
        auto system = std::dynamic_pointer_cast<SystemItemDataHandler>(r.GetSystemItemDataHandler());
        if (!system) {
            FAIL(FN_TC, "mpMxfReader->InitSystemItemDataHandler() failed");
            return false;
        }
        system->mIsReading = false;
        system->mStopAfterHandling = true;

        std::int64_t frames = 0;
        bool dropFrame = false;
        // The start value is turned into a frame count so that later values come from plain
        // addition. The drop-frame setting found here is used again when they are converted back.
        if (!QemCore::BcdTimecodeToFrames(frames, dropFrame, static_cast<std::uint32_t>(timecode), r.mFrameRate)) {
            FAIL(FN_TC, "invalid timecode");
            return false;
        }
        const int cbr = ConstantFrameSizeType(r.mVideoType) ? r.GetVideoFrameSize() : 0;
        // The index is loaded up to the first frame rewritten (the start
        // frame; the timecode's own frame count has nothing to do with the
        // file's edit units).
        if (!r.UpdateIndexTable(startFrame, false, cbr) || !r.GetIndexTable()) {
            FAIL(FN_TC, "mpMxfReader->UpdateIndexTable() failed");
            return false;
        }
        // The range is cut at the end of the file: start 10 and count 5 in a file of 12 frames
        // rewrite only frames 10 and 11.
        const int end = count > 0 ? std::min(startFrame + count, totalFrames) : totalFrames;
        for (int o = startFrame; o < end; ++o) {
            const std::uint32_t value =
                o == startFrame ? static_cast<std::uint32_t>(timecode)
                                : QemCore::FramesToBcdTimecode(static_cast<std::int32_t>(frames + o - startFrame),
                                                               r.mFrameRate, dropFrame);
            IndexPos pos;
            // The table may not reach this far yet. It is then extended for this frame and asked
            // once more, and a second miss ends the run.
            if (!r.GetIndexTable()->Lookup(o, pos)) {
                if (!r.UpdateIndexTable(o, true, cbr)) {
                    FailFrame(__LINE__,
                              "FileModificationMxf::ModifyTimecode - mpMxfReader->UpdateIndexTable() failed on frame %d",
                              o);
                    return false;
                }
                if (!r.GetIndexTable() || !r.GetIndexTable()->Lookup(o, pos)) {
                    FailFrame(__LINE__, "FileModificationMxf::ModifyTimecode - p_index_table->Lookup() failed on frame %d",
                              o);
                    return false;
                }
            }
            // The lowest byte goes first whatever the machine's byte order: 0x01020304 becomes 04
            // 03 02 01.
            UInt8 bytes[4] = {static_cast<UInt8>(value), static_cast<UInt8>(value >> 8),
                              static_cast<UInt8>(value >> 16), static_cast<UInt8>(value >> 24)};
            system->mpBuffer = bytes;
            system->mBufferSize = 4;
            // The handler's byte count is cleared for each frame, so that the test for 4 below
            // proves this frame was handled and not the one before.
            system->mReadSize = 0;
            if (!body->Seek(r.mBodySID, pos.Location)) {
                system->mpBuffer = nullptr;
                FAIL(FN_TC, "p_body_reader->Seek() failed");
                return false;
            }
            const bool ok = gc->ReadFromFile(body->Tell(), pos.Location);
            // The bytes live only for this pass of the loop, so the pointer is withdrawn before
            // the result is judged.
            system->mpBuffer = nullptr;
            system->mBufferSize = 0;
            if (!ok || system->mReadSize != 4) {
                FAIL(FN_TC, "!p_gc_reader->ReadFromFile() failed!");
                return false;
            }
        }
        r.GetMxfFile()->Flush();
        return true;
    });
}

} // namespace QemFileModification
