/*
 * Takes pictures and sound and hands them as edit units to an MXF file object, which OpenFile
 * creates when the first picture arrives. PutFrame passes coded input on, sends it through the
 * rewrap engine or encodes it, and then adds the ancillary, timecode and silent audio units of
 * that picture. With an output callback the coded data goes there and no file is opened for it. A
 * failed edit-unit write ends the recording for good. EndWriting drains caches, rewrap engine and
 * encoders before the file is finalised, and does so once only.
 */
#include "omek/mxfclip/OmekFreeMxfWriter.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/codec/AudioEncoder.h"
#include "omek/codec/McDvCodecs.h"
#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/OmekDnxhd.h"
#include "omek/codec/OmekTranswrapMpeg.h"
#include "omek/codec/ParallelVideoEncoder.h"
#include "omek/codec/VideoEncoder.h"
#include "omek/codec/AvcIntraCodec.h"
#include "omek/io/OmekCallback.h"
#include "omek/io/OmekImage.h"
#include "omek/io/OmekSound.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/mxfclip/OmekFileIo.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "qemcore/colour/ColorFormat.h"
#include "qemcore/colour/DataItemsCEC.h"
#include "qemcore/FrameSizes.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define WRITER_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXF_WRITER_SOURCE text)

// The object is created on the first call, which C++ makes thread-safe. Access to its fields
// afterwards takes no lock.
OmekFreeMxfWriterSettings& GlobalOmekFreeMxfWriterSettings()
{
    static OmekFreeMxfWriterSettings settings;
    return settings;
}

// ---------------------------------------------------------------------------
// Settings

bool OmekFreeMxfWriter::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[FMXF-FILEFORMAT]", &OmekFreeMxfWriter::ConfigLine,
                                  OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::ConfigSection - !pLine");
}

// Handles one option per line and stops at the first name that matches. An unknown line is logged
// and answered with false.
bool OmekFreeMxfWriter::ConfigLine(const char* line)
{
    if (!line) {
        WRITER_ERROR("OmekFreeMxfWriter::ConfigLine - !pLine");
        return false;
    }
    OmekFreeMxfWriterSettings& s = GlobalOmekFreeMxfWriterSettings();
    char model[30] = {};
    int number = 0;
    if (OmekOption("model", model, sizeof model, line)) {
        s.model = model;
        return true;
    }
    if (OmekOption("parallel_video_encoders", number, line)) {
        s.parallelVideoEncoders = number;
        return true;
    }
    if (OmekOption("threads_per_encoder", number, line)) {
        // Clamped to 1..128, so 0 becomes 1 and 500 becomes 128. parallel_video_encoders above is
        // stored as given.
        s.threadsPerEncoder = std::min(128, std::max(1, number));
        return true;
    }
    if (OmekOption("legacy_mode", s.legacyMode, line) ||
        OmekOption("update_body_partitions", s.updateBodyPartitions, line) ||
        OmekOption("op1a_avcintra_enable_cbr", s.op1aAvcIntraEnableCbr, line) ||
        OmekOption("anc_closed_captions_only", s.ancClosedCaptionsOnly, line))
        return true;
    WRITER_ERROR("OmekFreeMxfWriter::ConfigLine - unsupported configuration");
    return false;
}

const OmekFormatModule& OmekFreeMxfWriter::Format()
{
    // Filled once by the lambda and kept for the life of the program, so callers may hold the
    // reference. Fields not set here keep their defaults.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.configSection = &OmekFreeMxfWriter::ConfigSection;
        return m;
    }();
    return module;
}

// ---------------------------------------------------------------------------
// Construction and end

OmekFreeMxfWriter::OmekFreeMxfWriter() : mIsLegacy(GlobalOmekFreeMxfWriterSettings().legacyMode)
{
    // The files the writer creates go through the clip-backed handles.
    mxflib::InstallOmekFileFactory();
    // CreateHeader reads the raster but does not set it, so both values must be replaced before it
    // runs.
    mX = -1;
    mY = -1;
    mIsVirtual = true;
    mIsContainer = true;
    mHasVideo = true;
    mAudioTrackCount = 0;
    mIsOpen = false;
}

// Ends the writing if nobody has done so yet. After an earlier EndWriting call nothing is written
// or reported again; only the members are released, in an order that matters.
OmekFreeMxfWriter::~OmekFreeMxfWriter()
{
    if (!mEnded && !EndWriting())
        WRITER_ERROR("OmekFreeMxfWriter::~OmekFreeMxfWriter - EndWriting() failed");
    // Encoders first (their threads may still hold callbacks), then caches
    // and the file.
    mpParallelXavciEncoder.reset();
    mpXavcIntraCallback.reset();
    mpAvcIntraCallback.reset();
    mpMpeg2Encoder.reset();
    mpH264VesEncoder.reset();
    mpDVEncoder.reset();
    for (auto& encoder : mpAacEncoders)
        encoder.reset();
    for (auto& cache : mpAudioCaches)
        cache.reset();
    mpMXFFile.reset();
    mpAudioCache.reset();
    mpOutputCallback.reset();
}

// For the destructors of derived classes. Once ~OmekFreeMxfWriter runs, virtual calls no longer
// reach a derived class's overrides, so a flavour that takes part in the ending has to call this
// from its own destructor. who names the caller in the log.
void OmekFreeMxfWriter::EndWritingBeforeDestruction(const char* who)
{
    if (!mEnded && !EndWriting())
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          (std::string(OMEK_FREEMXF_WRITER_SOURCE) + who + " - EndWriting() failed").c_str());
}

bool OmekFreeMxfWriter::KeepOpenedFile(std::unique_ptr<QemMxf::MxfFile> file,
                                       std::unique_ptr<QemMxf::MxfEssenceType> video,
                                       std::unique_ptr<QemMxf::MxfEssenceType> audio,
                                       std::unique_ptr<QemMxf::MxfEssenceType> anc,
                                       std::unique_ptr<QemMxf::MxfEssenceType> tc)
{
    // Read before the next line, because release() leaves tc null. PutFrame later uses the flag to
    // decide on timecode units.
    mHasTimecodeEssence = tc != nullptr;
    file->SetEssenceTypes(video.release(), audio.release(), anc.release(), tc.release());
    if (!file->PrepareInputStreamManager())
        return false;
    // Stored only after the preparation succeeded. On failure the local pointer deletes the file,
    // and mpMXFFile never holds one that is half set up.
    mpMXFFile = std::move(file);
    mIsOpen = true;
    return true;
}

// The first call does the work, and later ones return its stored result. A failed step only clears
// ok: the following steps still run, so that encoders are released and the file is finalised as
// far as possible. The steps are ordered so that everything which can still produce edit units
// comes before the write thread is stopped.
bool OmekFreeMxfWriter::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (mEnded)
        return mEndResult;
    // Set before the work starts, so a nested call returns at once and CheckRecording refuses
    // further frames.
    mEnded = true;
    // A recording that failed earlier ends with false, whatever the steps below achieve.
    bool ok = !mRecordingFailed && !mEditUnitWriteFailed;
    // False when nothing has opened a file, for example when no frame was ever put. The steps that
    // write or finalise are then skipped.
    const bool fileOpen = static_cast<bool>(mpMXFFile);

    // 1. The last PCM edit unit of the cadenced pixel types.
    if (fileOpen && !mRecordingFailed && UsesAudioCadence() && mpAudioCache && mpAudioCache->GetSamples() > 0 &&
        !IsAvcProxyFile()) {
        // The AVC proxy file is left out of the condition above because its sound is AAC, which
        // step 3 finishes.
        if (!FinishAudioPcm())
            ok = false;
    }

    // 2. Release what the MPEG-2 rewrap engine still holds, then drain the
    //    encoders that deliver through callbacks.
    if (mpTranswrappingSupport && fileOpen && !mRecordingFailed) {
        // true asks for everything still held, while PutFrame passes false after each picture.
        if (!PutTranswrappedFramesXDCamHD(true)) {
            WRITER_ERROR("OmekFreeMxfWriter::EndWriting - PutTranswrappedFramesXDCamHD() failed");
            ok = false;
        }
    }
    // Outside the condition, so the engine is released also after a failure or without a file.
    mpTranswrappingSupport.reset();
    // The encoders deliver either to the callback or to the file. With neither there is no
    // receiver, and they are not flushed here.
    if (mpOutputCallback || fileOpen) {
        if (mpMpeg2Encoder && mpMpeg2Encoder->IsOpen()) {
            // The first flush hands the encoder's last pictures to the
            // callback. An encoder that still reports output afterwards gets
            // a few more rounds, then the loop ends.
            auto* out = reinterpret_cast<std::uint8_t*>(mScratch.data);
            int written = 0;
            // For this first flush false is an error. In the loop below the meaning turns round:
            // false is the expected end, and true says that there is still output.
            if (!mpMpeg2Encoder->Flush(out, mScratch.allocated, &written)) {
                WRITER_ERROR("OmekFreeMxfWriter::EndWriting - mpMpeg2Encoder->Flush() failed");
                ok = false;
            } else {
                // Bounds the loop: after the first flush there are at most four more, so an
                // encoder that never reports an end cannot hang the closing of the clip.
                const int maxRounds = 4;
                int round = 0;
                while (round < maxRounds && mpMpeg2Encoder->Flush(out, mScratch.allocated, &written)) {
                    WRITER_ERROR("OmekFreeMxfWriter::EndWriting - Something wrong while mpeg2 encoder flushing.Please "
                                 "check mpMpeg2Encoder->Flush()");
                    ++round;
                }
                if (round >= maxRounds)
                    WRITER_ERROR("OmekFreeMxfWriter::EndWriting - mpMpeg2Encoder->Flush() still reports output");
            }
            mpMpeg2Encoder.reset();
        }
        if (mpAvcEncoder) {
            // Close codes and delivers what is queued, then deletes the encoder.
            mpAvcEncoder->Close();
            mpAvcEncoder = nullptr;
        }
        // Released only after the encoder was closed, because closing still delivers pictures
        // through callbacks. The parallel encoder and its callback below keep the same order.
        mpAvcIntraCallback.reset();
        if (mpParallelXavciEncoder) {
            // Finish comes before the reset, as its result is the only sign that the last pictures
            // were lost.
            if (!mpParallelXavciEncoder->Finish()) {
                WRITER_ERROR("OmekFreeMxfWriter::EndWriting - mpParallelXavciEncoder->Finish() failed");
                ok = false;
            }
            mpParallelXavciEncoder.reset();
        }
        mpXavcIntraCallback.reset();
        // Tested again although ok already took it into account at the top: the draining above may
        // have delivered frames whose write failed since then.
        if (mEditUnitWriteFailed) {
            WRITER_ERROR("OmekFreeMxfWriter::EndWriting - an encoder's frame could not be written");
            ok = false;
        }
    }

    // 3. AAC with the H.264 pictures of the AVC proxy file, or the delayed
    //    H.264 pictures alone.
    if (fileOpen && !mRecordingFailed && IsAvcProxyFile() && !mpOutputCallback) {
        // Sound goes first, because WriteVideoPicture holds pictures back while the AAC audio
        // lags; the remaining pictures can then be paired with it.
        if (!FinishAudioAac())
            ok = false;
        if (!FinishH264Interleaved())
            ok = false;
    } else if (mpH264VesEncoder && !mRecordingFailed) {
        if (!DrainH264Encoder())
            ok = false;
    }

    // 4. End the file's write thread.
    if (fileOpen && !mpMXFFile->StopWriteThread()) {
        WRITER_ERROR("OmekFreeMxfWriter::EndWriting - mpMXFFile->StopWriteThread() failed");
        ok = false;
    }
    // 5. Finalise, after the flavour has handed over what it builds from the
    //    whole recording.
    if (fileOpen && !mpOutputCallback)
        BeforeFinalize();
    if (fileOpen && !mpOutputCallback && !mpMXFFile->FinalizeMxflibObjects()) {
        WRITER_ERROR("OmekFreeMxfWriter::EndWriting - mpMXFFile->FinalizeMxflibObjects() failed");
        ok = false;
    }
    // Kept for later calls. The base class's ending runs only when no step has failed, because &&
    // skips it otherwise.
    mEndResult = ok;
    return ok && OmekIoExProp::EndWriting();
}

// ---------------------------------------------------------------------------
// Clip operations

void OmekFreeMxfWriter::SetExtensionHeader(const void* data, int size)
{
    // Null data or a size of zero or less withdraws a header set earlier.
    if (!data || size <= 0) {
        mExtensionHeader.clear();
        mHasExtensionHeader = false;
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The bytes are copied, so the caller's buffer may go away after the call. PutFrame uses the
    // copy for the next picture and then clears it.
    mExtensionHeader.assign(bytes, bytes + size);
    mHasExtensionHeader = true;
}

// Estimates the bytes one frame takes on disk, picture and sound together, from the pixel type's
// bit rate. Without an estimate it falls back to mDataSize, the size CreateHeader computed; an
// invalid clip gives 0.
int OmekFreeMxfWriter::FrameDiskSize()
{
    if (!mIsValid)
        return 0;
    if (!mHasVideo)
        return OmekIo::FrameDiskSize();
    const double rate = mFrameRate;
    std::int64_t v = 0;
    if (rate > 0) {
        auto cbr = [rate](double megabits) { return static_cast<std::int64_t>(CbrFrameSize(megabits, rate)); };
        switch (mPixel) {
        // The size of these types comes from a fixed table by compression id. Without an id v
        // stays 0, which leads to the fallback at the end.
        case 96: case 97: case 98: case 99: case 100: case 101: case 102: case 103: case 104: case 106: case 185: {
            int id = -1;
            if (OmekDnxhd::OmekPixelType2CompressionId(mPixel, id))
                v = FixedFrameSizeForSubformat(id);
            break;
        }
        case 122: case 126: v = cbr(50); break;
        case 123: v = cbr(40); break;
        case 124: v = cbr(30); break;
        case 125: case 137: case 167: v = cbr(25); break;
        case 136: v = cbr(18); break;
        case 138: case 166: v = cbr(35); break;
        case 192: case 194: case 204: v = cbr(100); break;
        case 193: v = cbr(200); break;
        case 195: v = cbr(300); break;
        case 196: v = cbr(480); break;
        case 127: v = DvFrameSize(100, mX, mY, rate); break;
        case 128: v = DvFrameSize(50, mX, mY, rate); break;
        case 129: case 133: v = DvFrameSize(25, mX, mY, rate); break;
        case 142: v = AvcIntraFrameSize(50, mY, rate); break;
        case 143: v = AvcIntraFrameSize(100, mY, rate); break;
        case 168: v = AvcIntraFrameSize(200, mY, rate); break;
        default:
            GlobalOmekLog.Log(OmekLogTrace, mPixel, "OmekFreeMxfWriter::FrameDiskSize - pixel type not implemented yet.");
            break;
        }
    }
    std::int64_t a = 0;
    // Samples per frame times bits times channels, in bytes: 48000 / 25 * 24 * 8 * 0.125 = 46080.
    // Sound is added only to a known picture size; otherwise a small audio value alone would pass
    // for the whole frame.
    if (v != 0 && mAudio.mFrequency >= 0 && mAudio.mBits >= 0 && mAudio.mChannels >= 0 && rate > 0)
        a = static_cast<std::int64_t>(mAudio.mFrequency / rate * mAudio.mBits * mAudio.mChannels * 0.125);
    // Dividing by 0.7 adds a reserve of about 43 percent: 250000 bytes of picture and 46080 of
    // sound give 422971.
    const std::int64_t total = static_cast<std::int64_t>((v + a) / 0.7);
    if (total <= 0)
        return mDataSize;
    return static_cast<int>(std::min<std::int64_t>(total, INT32_MAX));
}

// Answers the types whose sampling is fixed or depends on the frame rate here and leaves the
// others to OmekIo. Types 133 and 187 are 420 at exactly 25 and 411 at 29.97; at other rates, 30
// included, the OmekIo value holds.
int OmekFreeMxfWriter::GetSampling()
{
    switch (mPixel) {
    case 127: case 128: case 188: return 422;
    case 129: return 411;
    case 133: case 187:
        if (mFrameRate == 25.0)
            return 420;
        if (mFrameRate > 29.9 && mFrameRate < 30)
            return 411;
        break;
    default: break;
    }
    return OmekIo::GetSampling(mPixel);
}

bool OmekFreeMxfWriter::GetVideoSubformat(char* out, int allocated)
{
    const char* name = OmekIo::GetPixelName(mPixel);
    // name is tested for null before strlen sees it. The length must stay below allocated to leave
    // room for the terminator: a name of 9 characters needs 10 bytes.
    if (!out || allocated <= 0 || !name || static_cast<int>(std::strlen(name)) >= allocated) {
        WRITER_ERROR("OmekFreeMxfWriter::GetVideoSubformat - !(pOut && len > 0)");
        return false;
    }
    std::memcpy(out, name, std::strlen(name) + 1);
    return true;
}

bool OmekFreeMxfWriter::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    WRITER_ERROR("OmekFreeMxfWriter::AnalyzeHeader - the MXF writers cannot read");
    return false;
}

// Produces no bytes and still succeeds, since the MXF file object writes its own structures.
// filled is optional.
bool OmekFreeMxfWriter::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

// Set this before the first picture: with a callback PutFrame does not open a file, and EndWriting
// does not finalise one. An empty pointer turns the output back to the file.
bool OmekFreeMxfWriter::SetOutputCallback(const std::shared_ptr<OmekCallback>& callback)
{
    mpOutputCallback = callback;
    return true;
}

OmekSoundProps* OmekFreeMxfWriter::GetSoundProps(OmekSoundProps* out, int samples)
{
    if (!out)
        return nullptr;
    out->Clear();
    out->mFrequency = mAudio.mFrequency;
    out->mChannels = mAudio.mChannels;
    out->mBits = mAudio.mBits;
    out->mSamples = samples;
    // Without an explicit container size the sample bits are rounded up to whole bytes: 20 becomes
    // 24, and 16 stays 16.
    out->mContainerBits = mAudio.mContainerBits > 0 ? mAudio.mContainerBits : (mAudio.mBits + 7) / 8 * 8;
    out->mPlanar = mPlanarAudio;
    out->mAes3 = false;
    out->mBigEndian = false;
    return out;
}

bool OmekFreeMxfWriter::PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int first, int second)
{
    const qemos::FailureScope scope = LedgerScope();
    return GenericPutAudioEditUnit(in, format, first, second);
}

// The gate for new clips: CreateHeader refuses every type that is not listed. A newly supported
// type must be added here, and in FrameDiskSize if its size is to be estimated.
bool OmekFreeMxfWriter::IsAcceptedPixelType(int p)
{
    return (p >= 96 && p <= 106) || p == 185 || OmekIo::IsDvPixelType(p) || (p >= 127 && p <= 129) || p == 133 ||
           p == 187 || p == 188 || (p >= 122 && p <= 125) || p == 189 || p == 126 || (p >= 136 && p <= 138) ||
           p == 166 || p == 167 || p == 142 || p == 143 || p == 168 || p == 204 || p == 44 || p == 45 || p == 47 ||
           p == 59 || p == 164 || p == 165 || p == 205 || p == 190 || (p >= 191 && p <= 199);
}

// Types whose encoders deliver their pictures themselves. PutFrame gives them no output buffer and
// writes no picture for them, so a type listed wrongly would lose its pictures or need a buffer it
// does not get.
bool OmekFreeMxfWriter::IsMxfCompressedPixelType(int p)
{
    return OmekIo::IsDnxhdPixelType(p) || OmekIo::IsXdcamHdPixelType(p) || OmekIo::IsXdcamExPixelType(p) ||
           OmekIo::IsAvcIntraPixelType(p) || OmekIo::IsImxPixelType(p) || OmekIo::IsXAVCPixelType(p) || p == 169 ||
           p == 170 || p == 204;
}

// Turns the option string into the clip's properties before anything is written. The pixel type is
// required; frame rate, count and sound have defaults. A clip without video skips straight to the
// sound options.
bool OmekFreeMxfWriter::CreateHeader()
{
    if (!mIsRecordable) {
        WRITER_ERROR("OmekFreeMxfWriter::CreateHeader - !mIsRecordable");
        mpErrorMessage = "clip object not opened for writing";
        return false;
    }
    EvaluateAudioOption(mOptions);
    if (mHasVideo) {
        int pixel = 0;
        if (!OmekOption("pixel", pixel, mOptions)) {
            mPixel = 0;
            WRITER_ERROR("OmekFreeMxfWriter::CreateHeader - Unknown pixel type");
            return false;
        }
        if (!IsAcceptedPixelType(pixel)) {
            GlobalOmekLog.Log(OmekLogError, pixel,
                              OMEK_FREEMXF_WRITER_SOURCE
                              "OmekFreeMxfWriter::CreateHeader - pixel type is no compressed type the MXF writers write");
            return false;
        }
        mPixel = pixel;
        double fps = 25.0;
        OmekOption("fps", fps, mOptions);
        mFrameRate = fps;
        OmekOption("mxf_is_legacy", mIsLegacy, mOptions);
        // An edit rate set earlier is kept. Otherwise a whole rate is taken as it is, and a
        // fractional one is snapped to the exact 1000/1001 value: 29.97 becomes 30 * 1000 / 1001 =
        // 29.97003, and 23.976 becomes 24000 / 1001.
        if (mEditRate == 0) {
            if (fps == std::floor(fps))
                mEditRate = fps;
            else
                mEditRate = std::floor(fps + 0.5) * 1000.0 / 1001.0;
        }
        mDataOffset = 0;
        const int pitch = OmekIo::GetLinePitch(mPixel, mX);
        if (pitch <= 0) {
            WRITER_ERROR("OmekFreeMxfWriter::CreateHeader - OmekIo::GetLinePitch() failed");
            return false;
        }
        mLinePitch = pitch;
        // The size of a raster in this pitch. FrameDiskSize falls back to it, and PutFrame uses it
        // for the scratch buffer when there is no pitch.
        mDataSize = pitch * mY;
        std::int64_t count = -1;
        // A missing count and the value 2147483647 both mean that the length is not known, which
        // is kept as -1.
        if (!OmekOption("count", count, mOptions) || count == 2147483647)
            count = -1;
        mFramesToBeWritten = count;
    }
    OmekFreeMxfReadSoundOptions(*this);
    OmekOption("aacbitrate", mAacBitrate, mOptions);
    return true;
}

// Fills in only values that are still -1, so anything set on the clip before wins over the
// options. The defaults are no channels, 16 bits, 48000 Hz and a time reference of 0.
void OmekFreeMxfReadSoundOptions(OmekIo& clip)
{
    const char* options = clip.GetOptions();
    if (clip.mAudio.mChannels == -1) {
        int channels = 0;
        OmekOption("channels", channels, options);
        clip.mAudio.mChannels = channels;
    }
    if (clip.mAudio.mBits == -1) {
        int bits = 16;
        OmekOption("bits", bits, options);
        clip.mAudio.mBits = bits;
    }
    if (clip.mAudio.mFrequency == -1) {
        double frequency = 48000;
        // "freq" is consulted only when "frequency" is missing. With neither, 48000 stands.
        if (!OmekOption("frequency", frequency, options))
            OmekOption("freq", frequency, options);
        clip.mAudio.mFrequency = frequency;
    }
    if (clip.mTimeReference == -1) {
        std::int64_t reference = 0;
        OmekOption("timereference", reference, options);
        clip.mTimeReference = reference;
    }
}

bool OmekFreeMxfWriter::InitMxfFileVersionInfo(QemMxf::MxfFile* mxfFile)
{
    if (!mxfFile) {
        WRITER_ERROR("OmekFreeMxfWriter::InitMxfFileVersionInfo - !mxfFile");
        return false;
    }
    std::string name = "Moravent";
    OmekOption("mxf_product_name", name, mOptions);
    // The configured model has the last word: it replaces both the built-in name and the clip's
    // mxf_product_name option.
    if (!GlobalOmekFreeMxfWriterSettings().model.empty())
        name = GlobalOmekFreeMxfWriterSettings().model;
    mProductName = name;
    mxfFile->SetProductName(name);
    // Version information is passed on only if it can be derived from the name. Otherwise the file
    // keeps what it has, and the call still succeeds.
    if (mProductVersion.SetFromProduct(name))
        mxfFile->SetVersionInfo(mProductVersion);
    return true;
}

bool OmekFreeMxfWriter::GetAssetIdFromClipOption(std::uint8_t* out16)
{
    // A clip without the option keeps the file's own identifier, silently.
    std::uint8_t bytes[16] = {};
    // A null out16 is treated like a missing option and fails silently through the -1.
    const int count = out16 ? OmekOptionHexDigits("assetid", bytes, 16, mOptions) : -1;
    if (count < 0)
        return false;
    if (count != 16) {
        WRITER_ERROR("OmekFreeMxfWriter::GetAssetIdFromClipOption - bytes != 16");
        return false;
    }
    // Copied only when all 16 bytes were read, so a malformed option leaves the caller's
    // identifier untouched.
    std::memcpy(out16, bytes, 16);
    return true;
}

// Writes three independent items: transfer characteristic, coding equations and colour primaries.
// An id without a row is logged and its item left unset, yet the result is still true; only a
// missing descriptor gives false.
bool OmekFreeMxfWriter::EvaluateColorParameters(const mxflib::MDObjectPtr& pDescriptor,
                                                const ProcessingCoreFramework::ColorFormat& colour)
{
    if (!pDescriptor) {
        WRITER_ERROR("OmekFreeMxfWriter::EvaluateColorParameters - !pDescriptor");
        return false;
    }
    namespace cec = ProcessingCoreFramework::DataItemsCEC;
    using Id = ProcessingCoreFramework::DataIDs::DataIDInteger;
    // Holds the address of a library id, and pick compares the values behind the pointers. To
    // support a further id, add a row; the row counts follow from sizeof.
    struct Row {
        const Id* id;
        const char* label;
    };
    const Row transfer[] = {
        {&cec::IDTransferFunctionPlainGamma2point2, "06.0e.2b.34.04.01.01.01.04.01.01.01.01.01.00.00"},
        {&cec::IDTransferFunctionSMPTE, "06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00"},
        {&cec::IDTransferFunctionSMPTE240M, "06.0e.2b.34.04.01.01.01.04.01.01.01.01.03.00.00"},
        {&cec::IDTransferFunctionLinear, "06.0e.2b.34.04.01.01.06.04.01.01.01.01.06.00.00"},
        {&cec::IDTransferFunctionDCDM, "06.0e.2b.34.04.01.01.08.04.01.01.01.01.07.00.00"},
        {&cec::IDTransferFunctionXVYCC, "06.0e.2b.34.04.01.01.0d.04.01.01.01.01.08.00.00"},
        {&cec::IDTransferFunctionSMPTE_12Bit, "06.0e.2b.34.04.01.01.0e.04.01.01.01.01.09.00.00"},
        {&cec::IDTransferFunctionPQ, "06.0e.2b.34.04.01.01.0f.04.01.01.01.01.0a.00.00"},
    };
    const Row coding[] = {
        {&cec::IDColorRepresentationYPbPr601, "06.0e.2b.34.04.01.01.01.04.01.01.01.02.01.00.00"},
        {&cec::IDColorRepresentationYPbPr709, "06.0e.2b.34.04.01.01.01.04.01.01.01.02.02.00.00"},
        {&cec::IDColorRepresentationYPbPr240M, "06.0e.2b.34.04.01.01.06.04.01.01.01.02.03.00.00"},
    };
    const Row primaries[] = {
        {&cec::IDColorSpaceSMPTEC, "06.0e.2b.34.04.01.01.06.04.01.01.01.03.01.00.00"},
        {&cec::IDColorSpaceRec601, "06.0e.2b.34.04.01.01.06.04.01.01.01.03.02.00.00"},
        {&cec::IDColorSpaceRec709, "06.0e.2b.34.04.01.01.06.04.01.01.01.03.03.00.00"},
        {&cec::IDColorSpaceRec2020, "06.0e.2b.34.04.01.01.0d.04.01.01.01.03.04.00.00"},
        {&cec::IDColorSpaceP3_D65, "06.0e.2b.34.04.01.01.0f.04.01.01.01.03.05.00.00"},
    };
    auto pick = [&pDescriptor](const Id& id, const Row* rows, std::size_t n, const char* item, const char* failure) {
        for (std::size_t i = 0; i < n; ++i) {
            if (*rows[i].id == id) {
                pDescriptor->SetString(item, rows[i].label);
                return;
            }
        }
        // Reached only when no row matched, since a match returns from the lambda.
        GlobalOmekLog.Log(OmekLogError, __LINE__, failure);
    };
    pick(colour.GetTransferFunctionID(), transfer, sizeof transfer / sizeof *transfer, "TransferCharacteristic",
         OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::EvaluateColorParameters - not supported Transfer Characteristic ID");
    pick(colour.GetColorRepresentationID(), coding, sizeof coding / sizeof *coding, "CodingEquations",
         OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::EvaluateColorParameters - not supported Coding Equations ID");
    pick(colour.GetColorSpaceID(), primaries, sizeof primaries / sizeof *primaries, "ColorPrimaries",
         OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::EvaluateColorParameters - not supported Color Primaries ID");
    return true;
}

// Judged by the file object that is open, not by the pixel type. Before OpenFile the pointer is
// null, the cast gives null and the answer is false.
bool OmekFreeMxfWriter::IsAvcProxyFile() const
{
    return dynamic_cast<QemMxf::MxfFileOP1aAvcProxy*>(mpMXFFile.get()) != nullptr;
}

// ---------------------------------------------------------------------------
// Frames

bool OmekFreeMxfWriter::CheckRecording(const char* function)
{
    // Takes over a failure noted while an encoder delivered its frame, so that this call and all
    // later ones are refused.
    if (mEditUnitWriteFailed)
        mRecordingFailed = true;
    if (mRecordingFailed) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_FREEMXF_WRITER_SOURCE "%s - the recording ended at a failed edit-unit write", function);
        return false;
    }
    if (mEnded) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_FREEMXF_WRITER_SOURCE "%s - writing has ended", function);
        return false;
    }
    return true;
}

// The common way for edit units into the file. A negative result of Write is a failure; it sets
// mRecordingFailed, which CheckRecording tests before the next picture. failure is the complete
// log text of the caller.
bool OmekFreeMxfWriter::WriteEditUnit(const QemMxf::EditUnitData& data, QemMxf::EditUnitKind kind,
                                      const char* failure)
{
    if (!mpMXFFile) {
        WRITER_ERROR("OmekFreeMxfWriter::WriteEditUnit - !mpMXFFile");
        mRecordingFailed = true;
        return false;
    }
    if (mpMXFFile->Write(data, kind) < 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, failure);
        // An edit unit left out would shift everything behind it: the
        // recording ends here.
        mRecordingFailed = true;
        return false;
    }
    return true;
}

bool OmekFreeMxfWriter::PutFrame(OmekImage* frame, const QemCore::Raster& raster, const OmekWrapContext* wrap)
{
    const qemos::FailureScope scope = LedgerScope();
    // A record that names its source frame holds as the transwrap source for
    // this call only.
    const OmekWrapContext* previous = mpTranswrapSource;
    // Needs both a decoder and a frame number of 0 or more. Any other record leaves the present
    // source in place.
    if (wrap && wrap->mpDecoder && wrap->mFrame >= 0)
        mpTranswrapSource = wrap;
    const bool result = OmekIo::PutFrame(frame, raster, wrap);
    // Put back on success and on failure alike, so the next picture cannot be rewrapped from this
    // record by mistake.
    mpTranswrapSource = previous;
    return result;
}

bool OmekFreeMxfWriter::WriteVideoPicture(const std::uint8_t* data, int size)
{
    // The AVC proxy file holds its pictures back while the AAC audio lags
    // by more than one access unit, whether the writer coded them or they
    // came coded: the AAC encoder's delay would otherwise leave the sound
    // of the last edit units unpaired.
    if (IsAvcProxyFile() && mAudio.mChannels > 0 && mEditRate > 0) {
        // The sound samples due for the pictures written so far. At 48000 Hz and 25 pictures per
        // second, 10 pictures need 19200.
        const std::int64_t h = static_cast<std::int64_t>(
            std::floor(static_cast<double>(mVideoFramesWritten) * mAudio.mFrequency / mEditRate + 0.5));
        // With access units of 1024 samples and h = 19200, 17408 written samples hold the picture
        // back (18432 < 19200), while 18432 let one go. A picture also joins the queue when others
        // are waiting, since writing it directly would put it in front of them.
        if (mAacSamplesWritten + mAacFrameSize < h || !mCachedPictureSizes.empty()) {
            mVideoEncoderOutputCache.insert(mVideoEncoderOutputCache.end(), data, data + size);
            mCachedPictureSizes.push_back(size);
            // Holding back is a success, but mVideoFramesWritten stays as it is, because it counts
            // written pictures only.
            if (mAacSamplesWritten + mAacFrameSize < h)
                return true;
            // The waiting pictures lie back to back in one buffer, and the size list tells where
            // each ends. One picture leaves per call, so a backlog does not shrink here; the rest
            // is still queued when EndWriting comes.
            const int oldest = mCachedPictureSizes.front();
            QemMxf::EditUnitData unit;
            unit.mpBuffer = mVideoEncoderOutputCache.data();
            unit.mFilledSize = oldest;
            unit.mItemCount = 1;
            if (!WriteEditUnit(unit, QemMxf::EditUnitVideo,
                               OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::PutFrame - mpMXFFile->Write( video ) failed!"))
                return false;
            // Removed only after the write, because unit points to the start of this buffer. Bytes
            // and size must go together, or the later pictures would be cut at the wrong places.
            mVideoEncoderOutputCache.erase(mVideoEncoderOutputCache.begin(), mVideoEncoderOutputCache.begin() + oldest);
            mCachedPictureSizes.erase(mCachedPictureSizes.begin());
            ++mVideoFramesWritten;
            return true;
        }
    }
    QemMxf::EditUnitData unit;
    unit.mpBuffer = data;
    unit.mFilledSize = size;
    unit.mItemCount = 1;
    if (!WriteEditUnit(unit, QemMxf::EditUnitVideo,
                       OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::PutFrame - mpMXFFile->Write( video ) failed!"))
        return false;
    ++mVideoFramesWritten;
    return true;
}

// Takes one picture from the buffer, coded or not, and writes all edit units that belong to it. A
// true result does not mean that the picture is in the file: the encoder, the rewrap engine or the
// proxy queue may still hold it.
bool OmekFreeMxfWriter::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mIsRecordable) {
        WRITER_ERROR("OmekFreeMxfWriter::PutFrame - !mIsRecordable");
        mpErrorMessage = "clip object not opened for writing";
        return false;
    }
    if (!buffer) {
        WRITER_ERROR("OmekFreeMxfWriter::PutFrame - !pBuffer ");
        return false;
    }
    if (allocated <= 0) {
        WRITER_ERROR("OmekFreeMxfWriter::PutFrame - allocated <= 0");
        return false;
    }
    if (filled <= 0) {
        WRITER_ERROR("OmekFreeMxfWriter::PutFrame - filled <= 0");
        return false;
    }
    // Added as long long, because the sum of two large int values could overflow and slip past the
    // comparison.
    if (offset < 0 || static_cast<long long>(offset) + filled > allocated) {
        WRITER_ERROR("OmekFreeMxfWriter::PutFrame - offset + filled > allocated");
        return false;
    }
    if (!CheckRecording("OmekFreeMxfWriter::PutFrame"))
        return false;
    if (!mpOutputCallback && !mpMXFFile) {
        // The file is opened with the first picture. The pointer is tested as well as the result,
        // since everything below dereferences it.
        if (!OpenFile() || !mpMXFFile) {
            WRITER_ERROR("OmekFreeMxfWriter::PutFrame - OpenFile() failed");
            return false;
        }
    }
    // Counts pictures handed in, unlike mVideoFramesWritten, which counts those written.
    ++mFramesPut;
    const auto* frame = reinterpret_cast<const std::uint8_t*>(buffer) + offset;

    const std::uint8_t* toWrite = nullptr;
    int sizeToWrite = 0;
    if (mVideo.mBypassCodec || OmekIo::IsJpeg2000PixelType(mPixel)) {
        // The callback gets the coded picture alone; no ancillary, timecode or audio units follow
        // it.
        if (mpOutputCallback)
            return OmekCallback::Invoke(mpOutputCallback, frame, filled, 1);
        if (!mpTranswrapSource) {
            toWrite = frame;
            sizeToWrite = filled;
        } else {
            // Made when the first picture with a source record arrives, and then kept to the end
            // because it holds pictures from call to call.
            if (!mpTranswrappingSupport)
                mpTranswrappingSupport = OmekTranswrapMpeg::NewForClip(
                    *this, !GlobalOmekFreeMxfWriterSettings().xdcamhdHeadAndTailWrappingEnabled);
            if (!mpTranswrappingSupport) {
                WRITER_ERROR("OmekFreeMxfWriter::PutFrame - !(mpTranswrappingSupport)");
                return false;
            }
            // The timecode and user bits go along with the picture, as it may be released only
            // during a later call, when the members have moved on.
            if (!mpTranswrappingSupport->PushFrame(frame, filled, *mpTranswrapSource, {mTimeCode, mUserBits})) {
                WRITER_ERROR("OmekFreeMxfWriter::PutFrame - mTranswrappingSupport.Push() failed");
                return false;
            }
            // Writes what the engine has ready. toWrite stays null on this path, so no second
            // picture is written further down.
            if (!PutTranswrappedFramesXDCamHD(false)) {
                WRITER_ERROR("OmekFreeMxfWriter::PutFrame - PutTranswrappedFramesXDCamHD() failed");
                return false;
            }
        }
    } else {
        const bool mxfCompressed = IsMxfCompressedPixelType(mPixel);
        std::uint8_t* out = nullptr;
        int outSize = 0;
        if (!mxfCompressed) {
            // Room for one uncoded raster, pitch times height. Without a pitch the size from
            // CreateHeader serves.
            const int needed = mLinePitch > 0 ? mLinePitch * std::max(0, mY) : mDataSize;
            if (mScratch.size < needed && (!mScratch.Request(needed) || mScratch.allocated < needed)) {
                WRITER_ERROR("OmekFreeMxfWriter::PutFrame - mScratch.GetRequestedSize() < p_buffer_size && "
                             "(!mScratch.Request(p_buffer_size) || mScratch.GetSize() < p_buffer_size)");
                return false;
            }
            out = reinterpret_cast<std::uint8_t*>(mScratch.data);
            outSize = needed;
        }
        // Zero bytes with a true result is a valid outcome: the encoder has kept the picture. No
        // video is written then, but the other units of this frame still are.
        int outFilled = 0;
        if (!EncodeImage(out, &outFilled, outSize, frame, filled)) {
            WRITER_ERROR("OmekFreeMxfWriter::PutFrame - EncodeImage() failed!");
            return false;
        }
        if (mpOutputCallback) {
            // The encoder of such a type has already delivered through its own callback, so an
            // empty result is no error here.
            if (mxfCompressed)
                return true;
            if (!out || outFilled <= 0) {
                WRITER_ERROR("OmekFreeMxfWriter::PutFrame - !p_buffer_to_write || size_to_write <= 0");
                return false;
            }
            return OmekCallback::Invoke(mpOutputCallback, out, outFilled, 1);
        }
        if (outFilled > 0) {
            toWrite = out;
            sizeToWrite = outFilled;
        }
    }
    if (mpOutputCallback)
        return true;

    // The picture goes first; the ancillary, timecode and silent audio units below follow in this
    // order for each call.
    if (toWrite && sizeToWrite > 0 && !WriteVideoPicture(toWrite, sizeToWrite))
        return false;

    // ANC.
    if (mpMXFFile->GetParameterSet().mAncEnabled) {
        static const std::uint8_t kEmpty[8] = {0x0D, 0xF0, 0xED, 0xFE, 0, 0, 0, 0};
        static const std::uint8_t kXavc[16] = {0x0D, 0xF0, 0xED, 0xFE, 0xCB, 0x43, 0x05, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0};
        QemMxf::EditUnitData anc;
        anc.mItemCount = 1;
        // An XAVC file gets its constant block even if an extension header was set. For other
        // files the clip's header comes before the empty block.
        if (dynamic_cast<QemMxf::MxfFileOp1aXavc*>(mpMXFFile.get())) {
            anc.mpBuffer = kXavc;
            anc.mFilledSize = sizeof kXavc;
        } else if (mHasExtensionHeader && !mExtensionHeader.empty()) {
            anc.mpBuffer = mExtensionHeader.data();
            anc.mFilledSize = static_cast<mxflib::Int32>(mExtensionHeader.size());
        } else {
            anc.mpBuffer = kEmpty;
            anc.mFilledSize = sizeof kEmpty;
        }
        const bool ok = WriteEditUnit(anc, QemMxf::EditUnitAnc,
                                      OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::PutFrame - mpMXFFile->Write( ANC ) failed!");
        // Cleared only after the write, because anc may point into it, and before ok is tested, so
        // that a failure does not leave it behind.
        mExtensionHeader.clear();
        mHasExtensionHeader = false;
        if (!ok)
            return false;
    } else {
        // Dropped also when no ancillary data is written; a header belongs to one picture and must
        // not wait for a later one.
        mExtensionHeader.clear();
        mHasExtensionHeader = false;
    }

    // Timecode.
    if (mpMXFFile->GetParameterSet().mWriteSystemItem || mHasTimecodeEssence) {
        std::uint8_t word[4];
        const std::int32_t timecode = mTimeCode;
        // The four bytes of the value go out in the machine's own byte order.
        std::memcpy(word, &timecode, 4);
        QemMxf::EditUnitData tc;
        tc.mpBuffer = word;
        tc.mFilledSize = 4;
        tc.mItemCount = 1;
        if (!WriteEditUnit(tc, QemMxf::EditUnitTimecode,
                           OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::PutFrame - mpMXFFile->Write( TC ) failed!"))
            return false;
    }

    // Last, after the other units of the picture have been written. A failure here fails the whole
    // call although the picture itself may already be in the file.
    if (mWriteSilentAudio && !WriteSilence())
        return false;
    return true;
}
