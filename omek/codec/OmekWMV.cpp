/*
 * Turns raw video frames and interleaved 32-bit audio blocks into a Windows Media file by way of a
 * WMWriter. CreateHeader settles pixel type, frame size and audio format first, because
 * SetUpWriter later builds the stream list from those fields. PutFrame and SaveAudioFrames share
 * one writer: whichever is called first creates it, and both then look up their streams in its
 * input list. EndWriting finishes the file, after which the base class does its own closing work.
 * The codec lookup stands apart from this path and needs no clip object.
 */
#include "omek/codec/OmekWMV.h"

#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/WMWriter.h"
#include "qemcore/OmekOption.h"

#include <cstring>
#include <string>

// The text is joined to OMEK_WMV_SOURCE by literal concatenation, so it must be a string literal
// and not a variable. __LINE__ expands where the macro is used, so the logged number is that of
// the failing statement.
#define WMV_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_WMV_SOURCE text)
#define WMV_TRACE(number, text) GlobalOmekLog.Log(OmekLogTrace, (number), (text))

namespace {

const char* const kIndexError = "OmekWMV::GetCodecSystemIndex(): ERROR - ";

void IndexTrace(HRESULT code, const char* text)
{
    GlobalOmekLog.Logf(OmekLogTrace, code, "%s%s", kIndexError, text);
}

}  // namespace

// Decodes the wanted name, then walks the library's codec list until the first equal name. Index
// is set to -1 before anything can fail, so a caller never sees a stale value. A false return
// means the search could not be completed, while true with -1 means it ran to the end without a
// match.
bool OmekWMV::GetCodecSystemIndex(const WMGUID& majorType, const char* name, int& index)
{
    index = -1;
    if (!name) {
        IndexTrace(0, "Invalid parameter! Returning failure.");
        return false;
    }
    // UTF-8 to wide characters, at most 1024.
    std::wstring wanted;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p;) {
        std::uint32_t c = *p++;
        // The lead byte tells how many continuation bytes follow. A byte from 0x80 to 0xBF cannot
        // start a character, gives 0 here and is rejected by the next test.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && more == 0) {
            IndexTrace(0, "MultiByteToWideChar() failed! Returning failure.");
            return false;
        }
        // Strips the length marker from the lead byte. For C3 A9, 0xC3 & 0x1F is 3, and the loop
        // below makes 3 << 6 | 0x29 = 0xE9.
        c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
        for (; more > 0; --more) {
            // This test also catches a name that ends inside a character: the terminating zero is
            // not a continuation byte, so p never moves past it.
            if ((*p & 0xC0) != 0x80) {
                IndexTrace(0, "MultiByteToWideChar() failed! Returning failure.");
                return false;
            }
            c = c << 6 | (*p++ & 0x3F);
        }
        wanted += static_cast<wchar_t>(c);
    }
    if (wanted.size() > 1024) {
        IndexTrace(0, "MultiByteToWideChar() failed! Returning failure.");
        return false;
    }
    WMProfileManager* manager = nullptr;
    HRESULT hr = WMCreateProfileManager(&manager);
    // Anything but S_OK counts as failure, other success codes included. From here on each way out
    // has to release the manager.
    if (hr != S_OK || !manager) {
        IndexTrace(hr, "WMCreateProfileManager() failed! See 'mInt' for return code.");
        return false;
    }
    std::uint32_t count = 0;
    if ((hr = manager->GetCodecInfoCount(majorType, &count)) != S_OK) {
        IndexTrace(hr, "IWMCodecInfo3::GetCodecInfoCount() failed! See 'mInt' for return code.");
        manager->Release();
        return false;
    }
    bool ok = true;
    // The index < 0 condition ends the search at the first match, so of two codecs with the same
    // name the lower index wins.
    for (std::uint32_t i = 0; i < count && index < 0; ++i) {
        std::uint32_t length = 0;
        // The first call passes no buffer and just asks for the length; the second one fills a
        // string of that size.
        if ((hr = manager->GetCodecName(majorType, i, nullptr, &length)) != S_OK) {
            IndexTrace(hr, "IWMCodecInfo3::GetCodecName() failed! See 'mInt' for return code.");
            // Leaves by break rather than return, so that the Release after the loop still runs.
            ok = false;
            break;
        }
        std::wstring codec(length, L'\0');
        if ((hr = manager->GetCodecName(majorType, i, &codec[0], &length)) != S_OK) {
            IndexTrace(hr, "IWMCodecInfo3::GetCodecName('2') failed! See 'mInt' for return code.");
            ok = false;
            break;
        }
        // Cuts the string at its first zero. std::wstring compares whole lengths, so a two-letter
        // name read into three characters with its terminator would otherwise never equal the
        // wanted one.
        codec.resize(std::wcslen(codec.c_str()));
        if (codec == wanted)
            index = static_cast<int>(i);
    }
    manager->Release();
    return ok;
}

OmekWMV::OmekWMV()
{
    mIsContainer = true;
    mIsVirtual = true;
    mHasVideo = true;
    mHasAudio = true;
    mLinePitch = 0;
}

// Defined here and not in the header because the header only forward-declares WMWriter, and
// unique_ptr needs the complete type to delete it.
OmekWMV::~OmekWMV()
{
    // Deleting the writer finishes a file whose writing was not ended.
    mpWriter.reset();
}

// A clip that never received a frame or block has no writer and goes straight to the base class.
// The writer object is kept after Finish and is deleted with the clip.
bool OmekWMV::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (mpWriter) {
        const HRESULT hr = mpWriter->Finish();
        if (hr != S_OK) {
            WMV_TRACE(hr, "OmekWMV::EndWriting - WMWriter::Finish() failed");
            return false;
        }
    }
    return OmekIo::EndWriting();
}

// The list handed out is static storage: callers must not free it, and it stays valid after the
// clip is gone. Either pointer may be null when the caller wants just the other value.
bool OmekWMV::SupportedPixelTypes(const int** list, int* count)
{
    static const int types[] = {16};
    if (list)
        *list = types;
    if (count)
        *count = 1;
    return true;
}

bool OmekWMV::SupportedAudioBits(const int** list, int* count)
{
    static const int bits[] = {16};
    if (list)
        *list = bits;
    if (count)
        *count = 1;
    return true;
}

bool OmekWMV::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    WMV_ERROR("OmekWMV::AnalyzeHeader - not implemented");
    // Bit 8 is recorded just when no error has been decided yet, so an earlier finding is kept.
    if (!mErrorBits.decided)
        mErrorBits.Record(8);
    return false;
}

// Reports success with zero bytes, since the container's header is left to the writer and none is
// produced here.
bool OmekWMV::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

bool OmekWMV::GetFrame(char*, int, int*, int*, int*, int*)
{
    WMV_ERROR("OmekWMV::GetFrame - not implemented");
    return false;
}

bool OmekWMV::LoadAudioFrames(std::int64_t, int, char*, int, int*, int*)
{
    WMV_ERROR("OmekWMV::LoadAudiopFrames - not implemented");
    return false;
}

// Fills the clip's fields from the option string and checks them before a writer exists. Missing
// options fall back to defaults, whereas values out of range make it fail.
bool OmekWMV::CreateHeader()
{
    const char* options = GetOptions();
    if (mHasVideo) {
        int pixel = 16;
        OmekOption("pixel", pixel, options);
        if (pixel != 16) {
            WMV_TRACE(pixel, "OmekWMV::CreateHeader(): ERROR - Unsupported pixel type passed! See 'mInt' for value. "
                             "Returning failure.");
            return false;
        }
        mPixel = pixel;
        mDataOffset = 0;
        mLinePitch = GetLinePitch(16, mX);
        if (mLinePitch < 1) {
            WMV_ERROR("OmekWMV::CreateHeader - OmekIo::GetLinePitch() failed");
            return false;
        }
        mDataSize = mLinePitch * mY;
    }
    double count = 0;
    if (OmekOption("count", count, options)) {
        mClipCount = count;
    } else {
        WMV_TRACE(0, "OmekWMV::CreateHeader(): ERROR - No 'count' option detected! Reverting to '1'.");
        mClipCount = 1;
    }
    if (mVerbose)
        GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_WMV_SOURCE "OmekWMV::CreateHeader - %s",
                           mpFileTemplate ? mpFileTemplate : "");
    // A count of -1 is let through as a special value; zero and other negative counts are refused.
    if (mClipCount <= 0 && mClipCount != -1) {
        WMV_ERROR("OmekWMV::CreateHeader - mClipCount <= 0 && mClipCount != -1");
        return false;
    }
    // An audio field still at -1 is unset. One that already has a value keeps it, and its option
    // is not even read, because && stops at the first test. For the rate, "frequency" is tried
    // before the shorter "freq".
    if (mAudio.mChannels == -1 && !OmekOption("channels", mAudio.mChannels, options))
        mAudio.mChannels = 2;
    if (mAudio.mBits == -1 && !OmekOption("bits", mAudio.mBits, options))
        mAudio.mBits = 24;
    if (mAudio.mFrequency == -1 && !OmekOption("frequency", mAudio.mFrequency, options) &&
        !OmekOption("freq", mAudio.mFrequency, options))
        mAudio.mFrequency = 48000;
    const char* file = mpFileTemplate ? mpFileTemplate : "";
    if (mAudio.mFrequency < 1000 || mAudio.mFrequency > 1000000) {
        WMV_ERROR("OmekWMV::CreateHeader - unsupported mAudio.mFrequency");
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_WMV_SOURCE "OmekWMV::CreateHeader - Unsupported mAudio.mFrequency of %g Hz on file %s",
                           mAudio.mFrequency, file);
        return false;
    }
    if (mAudio.mChannels < 1 || mAudio.mChannels > 32) {
        WMV_ERROR("OmekWMV::CreateHeader - unsupported mAudio.mChannels");
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_WMV_SOURCE "OmekWMV::CreateHeader - Unsupported mAudio.mChannels of %d on file %s",
                           mAudio.mChannels, file);
        return false;
    }
    // Whole-byte sizes matter later: block alignment and the length of each appended audio block
    // are computed with mBits / 8.
    if (mAudio.mBits != 8 && mAudio.mBits != 16 && mAudio.mBits != 24 && mAudio.mBits != 32) {
        WMV_ERROR("OmekWMV::CreateHeader - unsupported mAudio.mBits");
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_WMV_SOURCE "OmekWMV::CreateHeader - Unsupported mAudio.mBits of %d on file %s",
                           mAudio.mBits, file);
        return false;
    }
    return true;
}

// Builds the writer in a local pointer and moves it into the clip after Init has succeeded. A
// failed attempt therefore leaves mWriterSetUp false, and the next frame or block tries again from
// the start.
bool OmekWMV::SetUpWriter()
{
    // The returned name is owned here and released with delete[].
    std::unique_ptr<char[]> name(GetName(0));
    char ansi[4096];
    if (!name || !FromUtf8ToCurrentANSICodepage(name.get(), ansi, sizeof ansi)) {
        WMV_ERROR("OmekWMV::InitWriteAccess - OmekIo::FromUtf8ToCurrentANSICodepage() failed");
        return false;
    }
    std::unique_ptr<WMWriter> writer(new (std::nothrow) WMWriter);
    if (!writer) {
        WMV_TRACE(0, "OmekWMV::SetUpWriter(): ERROR - WMWriter::WMWriter() failed! Returning failure.");
        return false;
    }
    std::vector<WMWriterInputStream>& list = *writer->GetInputStreamListPointer();
    // As used below, 1 stands for video alone, 2 for audio alone and 3 for both. Video is pushed
    // first, followed by the audio streams in rising channel order, which SaveAudioFrames relies
    // on.
    const int essence = static_cast<int>(GetEssenceType());
    if (essence == 1 || essence == 3) {
        WMWriterInputStream video;
        video.width = video.streamWidth = mX;
        video.height = video.streamHeight = mY;
        video.bitsPerPixel = 24;
        video.pixelType = mPixel;
        video.video = 1;
        video.majorType = WMMEDIATYPE_Video;
        video.frameRate = mFrameRate;
        int passes = 1;
        OmekOption("videopasses", passes, GetOptions());
        video.multiPass = passes > 1;
        if (video.multiPass)
            video.framesPerPass = static_cast<std::int32_t>(mClipCount);
        list.push_back(video);
    }
    if (essence == 2 || essence == 3) {
        // Steps through the channels in pairs. Five channels give streams starting at 0, 2 and 4
        // with 2, 2 and 1 channels.
        for (int first = 0; first < mAudio.mChannels; first += 2) {
            WMWriterInputStream audio;
            audio.firstChannel = first;
            audio.channels = first + 1 < mAudio.mChannels ? 2 : 1;
            audio.sampleRate = static_cast<std::int32_t>(mAudio.mFrequency);
            audio.audioBits = static_cast<std::uint16_t>(mAudio.mBits);
            // Bytes of one sample across the stream's channels: 16-bit stereo gives 2 * 2 = 4,
            // which at 48000 Hz makes 192000 bytes per second.
            audio.blockAlign = audio.channels * (mAudio.mBits / 8);
            audio.bytesPerSecond = static_cast<std::int32_t>(audio.blockAlign * mAudio.mFrequency);
            audio.audioWithVideo = essence == 3;
            audio.frameRate = mFrameRate;
            audio.majorType = WMMEDIATYPE_Audio;
            list.push_back(audio);
        }
    }
    const HRESULT hr = writer->Init(ansi, GetOptions());
    if (hr != S_OK) {
        WMV_TRACE(hr, "OmekWMV::SetUpWriter(): ERROR - WMWriter::Init() failed! See 'mInt' for return code. Returning "
                      "failure.");
        return false;
    }
    mpWriter = std::move(writer);
    mWriterSetUp = true;
    return true;
}

// Sends one frame either to the preprocessing pass or into the file. The buffer must start at an
// even address, and the allocated and offset arguments are ignored.
bool OmekWMV::PutFrame(const char* buffer, int, int, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!buffer) {
        WMV_ERROR("OmekWMV::PutFrame - !pBuffer");
        return false;
    }
    if (reinterpret_cast<std::uintptr_t>(buffer) & 1) {
        WMV_ERROR("OmekWMV::PutFrame - reinterpret_cast<Huge>(pBuffer) & 1");
        return false;
    }
    if (!mWriterSetUp && !SetUpWriter()) {
        WMV_TRACE(0, "OmekWMV::PutFrame(): ERROR - SetUpWriter() failed! Returning failure.");
        return false;
    }
    WMWriterInputStream* record = nullptr;
    // The pointer refers to an element of the writer's own list, so it is good as long as that
    // list is not changed.
    for (WMWriterInputStream& r : *mpWriter->GetInputStreamListPointer())
        if (r.video) {
            record = &r;
            break;
        }
    if (!record) {
        WMV_ERROR("OmekWMV::PutFrame - the clip has no video stream");
        return false;
    }
    // Time code and user bits travel through writer fields rather than arguments, so they have to
    // be set before the frame is handed over.
    mpWriter->mVideoTimeCode = mTimeCode;
    mpWriter->mVideoUserBits = mUserBits;
    const auto* data = reinterpret_cast<const std::uint8_t*>(buffer);
    // The test for 0 sends the first pass to preprocessing whatever maxPasses holds. With
    // maxPasses 2, counters 0 and 1 are preprocessed and 2 is appended. A preprocessed frame
    // returns true without being written, so the caller has to deliver the frames again for the
    // final pass.
    if (record->multiPass && (record->passCounter == 0 || record->passCounter < record->maxPasses)) {
        if (mpWriter->DoPreprocessing(data, 0, record) != S_OK) {
            WMV_ERROR("OmekWMV::PutFrame - mpWriter->DoPreprocessing() failed");
            return false;
        }
        return true;
    }
    if (filled <= 0 || mpWriter->AppendNewFrame(data, static_cast<std::uint32_t>(filled), record) != S_OK) {
        WMV_ERROR("OmekWMV::PutFrame - mpWriter->AppendNewFrame() failed");
        return false;
    }
    return true;
}

// Splits one interleaved block among the audio streams and appends each part in the file's sample
// size. A block without channels succeeds at once, before any writer is created.
bool OmekWMV::SaveAudioFrames(std::int64_t position, int frames, int channels, int, const int* samples, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    if (channels == 0)
        return true;
    if (frames <= 0) {
        WMV_ERROR("OmekWMV::SaveAudioFrames - samples <= 0");
        return false;
    }
    // Size is in bytes, four per sample: 1600 frames of 2 channels need 12800. The 4LL keeps the
    // product in 64 bits, so large counts do not wrap.
    if (!samples || channels < 0 || static_cast<std::int64_t>(size) < 4LL * channels * frames) {
        WMV_ERROR("OmekWMV::SaveAudioFrames - allocated < 4 * channels * samples");
        return false;
    }
    if (!mWriterSetUp && !SetUpWriter()) {
        WMV_TRACE(0, "OmekWMV::SaveAudioFrames(): ERROR - SetUpWriter() failed. Returning failure.");
        return false;
    }
    for (WMWriterInputStream& record : *mpWriter->GetInputStreamListPointer()) {
        if (record.video)
            continue;
        // Streams are ordered by first channel, so once one starts beyond the block the later ones
        // do too. They receive nothing from this call.
        if (record.firstChannel >= channels)
            break;
        const int f = record.channels;
        // Four bytes per sample is enough for the widest accepted format, 32 bits. The product is
        // 64-bit so that it can be checked against the int range before the casts.
        const std::int64_t bytes = static_cast<std::int64_t>(frames) * f * 4;
        if (bytes > 0x7FFFFFFF || !mConverted.Request(static_cast<int>(bytes)) ||
            !mSelected.Request(static_cast<int>(bytes))) {
            WMV_TRACE(bytes, "OmekWMV::SaveAudioFrames - QemCore::Blob::Request() failed");
            return false;
        }
        std::memset(mConverted.data, 0, static_cast<std::size_t>(bytes));
        std::memset(mSelected.data, 0, static_cast<std::size_t>(bytes));
        const int* source = samples + record.firstChannel;
        // The number of this stream's channels that the block really holds. A 5-channel block and
        // a stream of 2 starting at channel 4 give 1.
        const int present = channels - record.firstChannel < f ? channels - record.firstChannel : f;
        // Three cases: the block runs out inside the stream, the block has more channels than the
        // stream, or the counts are equal. In the last case firstChannel must be 0, so the
        // caller's samples are used directly without a copy.
        if (present < f) {
            // The block ends inside this stream's channels: take what it has,
            // the rest stays silent (reading on would pass the block's end).
            int* selected = reinterpret_cast<int*>(mSelected.data);
            for (int k = 0; k < frames; ++k)
                for (int c = 0; c < present; ++c)
                    selected[k * f + c] = source[static_cast<std::int64_t>(k) * channels + c];
            source = selected;
        } else if (channels != f) {
            // Source points at the stream's first channel but still advances by the whole block's
            // channel count per frame, so both counts are passed.
            if (!AudioMixer(reinterpret_cast<int*>(mSelected.data), f, source, channels, frames, position)) {
                WMV_ERROR("OmekWMV::SaveAudioFrames - AudioMixer() failed");
                return false;
            }
            source = reinterpret_cast<const int*>(mSelected.data);
        }
        const int clipChannels = mAudio.mChannels;
        // The clip's channel count is replaced by the stream's during the export. It is put back
        // before the result is tested, so a failed export cannot leave the clip with the wrong
        // count.
        mAudio.mChannels = f;
        const bool exported = ExportAudioFrames(mConverted.data, 0xFFFFFFFFu, source, f, frames);
        mAudio.mChannels = clipChannels;
        if (!exported) {
            WMV_ERROR("OmekWMV::SaveAudioFrames - ExportAudioFrames() failed");
            return false;
        }
        // The length follows the file's sample size, not the 4-byte working size: 1600 stereo
        // frames at 16 bits append 6400 bytes from a 12800-byte buffer.
        const HRESULT hr = mpWriter->AppendNewFrame(reinterpret_cast<const std::uint8_t*>(mConverted.data),
                                                    static_cast<std::uint32_t>(frames * f * (mAudio.mBits / 8)),
                                                    &record);
        if (hr != S_OK) {
            WMV_TRACE(hr, "OmekWMV::SaveAudioFrames - WMWriter::AppendNewFrame() failed");
            return false;
        }
    }
    return true;
}

// The module is built on the first call, and later calls return the same object, so the reference
// may be kept.
const OmekFormatModule& OmekWMVFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "wmv";
        m.typeKey = "WMV";
        m.create = OmekCreate<OmekWMV>;
        return m;
    }();
    return module;
}
