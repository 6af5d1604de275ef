// DNxHD codec wrapper and its parallel encoder.
#include "omek/codec/OmekDnxhd.h"

#include "omek/codec/AvStreamCodec.h"
#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/ParallelDnxhdEnc.h"
#include "omek/io/omek_io.h"
#include "platform/sdk/dnxhd/AvidHDCodecSDK.h"
#include "qemcore/Processor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// The text has to be a string literal, because the source prefix is joined to it by literal
// concatenation; messages that carry values call Logf themselves. The macro expands to one
// expression, so it also fits the unbraced if and else branches below. __LINE__ is the line of the
// use.
#define DNX_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_DNXHD_SOURCE text)

namespace {

// The library start-up and the object counts, under one lock.
std::mutex gDnxhdLock;
// Source of the object ids. It only counts up, so an id from a deleted object does not come back
// in the log.
int gInstanceCounter = 0;
// Counts constructed objects, invalid ones included. The destructor that brings it to 0 cleans the
// library up.
int gLiveObjects = 0;
// Stays false after a failed start, so the next constructor tries the start again.
bool gLibraryInitialized = false;

// One row of the mapping from pixel type to compression id.
struct DnxhdType {
    int pixelType;
    int compressionId;
};

// No row has the id 0, which is what lets the lookup return 0 for "not found". A type added here
// also needs a case in RasterFits, or InitCodec refuses it.
const DnxhdType kDnxhdTypes[] = {
    {96, 1235},  {97, 1237},  {98, 1238},  {99, 1250},  {100, 1251}, {101, 1252},
    {102, 1241}, {103, 1242}, {104, 1243}, {105, 1244}, {106, 1253}, {185, 1256},
};

// These types, and 185 which callers test separately, have a line pitch of their own; the other
// DNxHD types use that of pixel type 3. InitCodec also picks an entry of its data type record by
// this test.
bool TenBitLayout(int pixelType) { return pixelType == 96 || pixelType == 99 || pixelType == 102; }

// Each pixel type belongs to one picture size, except 105, which takes a width of 1440 or 1920.
// Unknown types and dimensions still at their initial -1 come out false too, so InitCodec stops
// before it touches the library.
bool RasterFits(int pixelType, int x, int y)
{
    switch (pixelType) {
    case 96: case 97: case 98: case 102: case 103: case 104: case 106: case 185:
        return x == 1920 && y == 1080;
    case 99: case 100: case 101:
        return x == 1280 && y == 720;
    case 105:
        return (x == 1440 || x == 1920) && y == 1080;
    default:
        return false;
    }
}

// One processor is left free, and the count is held between 1 and 15: 2 processors give 1 thread,
// 8 give 7, 16 give 15 and 64 still give 15.
int WorkerThreads()
{
    const int processors = QemCore::ProcessorCount();
    if (processors < 3)
        return 1;
    if (processors > 16)
        return 15;
    return processors - 1;
}

// The format has to take the code as %d first and the error text as %s second. The buffer starts
// zeroed, so it is a valid empty string even if no text is written to it.
void LogSdkError(const char* format, int code)
{
    char text[256] = {};
    AvidHDCodecSDK::ErrorString(code, text);
    GlobalOmekLog.Logf(OmekLogTrace, code, format, code, text);
}

}  // namespace

// Unlike OmekPixelType2CompressionId this logs nothing, so it can be used just to ask whether a
// type is known.
int dnxhdCompressionIdForPixelType(int pixelType)
{
    for (const DnxhdType& t : kDnxhdTypes)
        if (t.pixelType == pixelType)
            return t.compressionId;
    return 0;
}

// A library failure does not leave the constructor as an exception: the object exists with
// mIsValid false, and callers have to test IsValid or rely on the checks in the other methods. The
// lock covers start-up, creation and counting together, so two threads cannot both find the
// library not started.
OmekDnxhd::OmekDnxhd(ParallelDnxhdEnc* owner) : mOwner(owner)
{
    initFfmpegOnce();
    std::lock_guard<std::mutex> lock(gDnxhdLock);
    mObjectId = gInstanceCounter++;
    if (!gLibraryInitialized) {
        const int rc = InitializeAvidOptimizedDNxHDCodec();
        if (rc != 0) {
            GlobalOmekLog.Log(OmekLogTrace, rc,
                              "OmekDnxhd::OmekDnxhd(): ERROR - InitializeAvidOptimizedDNxHDCodec() failed! See "
                              "'mInt' for return code.");
        } else {
            GlobalOmekLog.Log(OmekLogTrace, mObjectId,
                              "OmekDnxhd::OmekDnxhd(): InitializeAvidOptimizedDNxHDCodec() succeeded. See 'mInt' "
                              "for object id.");
            gLibraryInitialized = true;
        }
    }
    // Also reached when an earlier object started the library. After a failed start no codec
    // object is requested and mpSdk stays null.
    if (gLibraryInitialized) {
        mpSdk = CreateAvidOptimizedDNxHDCodec();
        if (mpSdk) {
            GlobalOmekLog.Log(OmekLogTrace, mObjectId,
                              "OmekDnxhd::OmekDnxhd(): CreateAvidOptimizedDNxHDCodec() succeeded. Object valid! See "
                              "'mInt' for object id.");
            mIsValid = true;
        } else {
            GlobalOmekLog.Log(OmekLogTrace, mObjectId,
                              "OmekDnxhd::OmekDnxhd() - CreateAvidOptimizedDNxHDCodec() failed! See 'mInt' for "
                              "object id.");
        }
    }
    // Counted even when no codec object was created, because the destructor counts down without
    // looking at mIsValid.
    ++gLiveObjects;
}

// The codec object goes before the library is cleaned up, and both happen under the lock, so no
// constructor can start or use the library in between.
OmekDnxhd::~OmekDnxhd()
{
    std::lock_guard<std::mutex> lock(gDnxhdLock);
    --gLiveObjects;
    if (mpSdk) {
        DeleteAvidOptimizedDNxHDCodec(mpSdk);
        mpSdk = nullptr;
        GlobalOmekLog.Log(OmekLogTrace, mObjectId,
                          "OmekDnxhd::~OmekDnxhd(): DeleteAvidOptimizedDNxHDCodec() called. See 'mInt' for object "
                          "id.");
    }
    // The second condition covers the case that the library never started: then the last object
    // has nothing to clean up.
    if (gLiveObjects == 0 && gLibraryInitialized) {
        FinalAvidOptimizedDNxHDCleanUp();
        GlobalOmekLog.Log(OmekLogTrace, mObjectId,
                          "OmekDnxhd::~OmekDnxhd(): FinalAvidOptimizedDNxHDCleanUp() called. Static object count == "
                          "0. See 'mInt' for object id.");
        // Lets the next object start the library again after the clean-up.
        gLibraryInitialized = false;
    }
}

// Turns the lookup's 0 into an id of -1 and logs it, so a caller that ignores the result does not
// hold an id that looks valid.
bool OmekDnxhd::OmekPixelType2CompressionId(int pixelType, int& id)
{
    id = dnxhdCompressionIdForPixelType(pixelType);
    if (id == 0) {
        id = -1;
        DNX_ERROR("OmekDnxhd::OmekPixelType2CompressionId(): ERROR - Unsupported pixel type! Passed pixel type is "
                  "either unknown or no DNxHD pixel type.");
        return false;
    }
    return true;
}

// Works without an object or a started library, since the pitch follows from pixel type and width
// alone.
int OmekDnxhd::GetLinePitchDNxHD(int pixelType, int x)
{
    if (x <= 0) {
        DNX_ERROR("OmekDnxhd::GetLinePitchDNxHD(): wrong parameter - x <= 0");
        return -1;
    }
    // This test has to come before the last line, which would otherwise give any unknown type the
    // pitch of pixel type 3.
    if (!OmekIo::IsDnxhdPixelType(pixelType)) {
        DNX_ERROR("OmekDnxhd::GetLinePitchDNxHD(): wrong parameter - not DNxHD pixel type");
        return -1;
    }
    if (TenBitLayout(pixelType) || pixelType == 185)
        return OmekIo::GetLinePitch(pixelType, x);
    return OmekIo::GetLinePitch(3, x);
}

// Pitch times height, so SetDimensions has to come first; the initial -1 values fail the first
// test. DecodeImage reports this number as its output size.
int OmekDnxhd::GetUncompressedFrameSize(int pixelType)
{
    if (mX <= 0 || mY <= 0) {
        DNX_ERROR("OmekDnxhd::GetUncompressedFrameSize(): ERROR - ( mX <= 0 || mY <= 0 )! Image dimensions have to "
                  "be set using SetDimensions() before calling this method!");
        return -1;
    }
    const int pitch = GetLinePitchDNxHD(pixelType, mX);
    if (pitch <= 0) {
        DNX_ERROR("OmekDnxhd::GetUncompressedFrameSize(): ERROR - GetLinePitchDNxHD() failed");
        return pitch;
    }
    return pitch * mY;
}

// Asks the library instead of computing the size, so it needs a valid object as well as
// dimensions. Failures of either library call end up as -1, including the size of 0 that the
// library gives on failure.
int OmekDnxhd::GetCompressedFrameSize(int pixelType)
{
    if (mX <= 0 || mY <= 0) {
        DNX_ERROR("OmekDnxhd::GetCompressedFrameSize(): ERROR - ( mX <= 0 || mY <= 0 )! Image dimensions have to "
                  "be set using SetDimensions() before calling this method!");
        return -1;
    }
    const int id = dnxhdCompressionIdForPixelType(pixelType);
    if (id == 0) {
        DNX_ERROR("OmekDnxhd::GetCompressedFrameSize(): ERROR - Unsupported pixel type! Passed pixel type is either "
                  "unknown or no DNxHD pixel type.");
        return -1;
    }
    if (!mIsValid) {
        DNX_ERROR("OmekDnxhd::GetCompressedFrameSize(): ERROR - ( !mIsValid )!");
        return -1;
    }
    // The size query takes no argument: it answers for the compression id set on the codec object
    // here, so this call has to come first.
    const int rc = mpSdk->SetCompressionID(id);
    if (rc != 0) {
        LogSdkError("OmekDnxhd::GetCompressedBufferSize(): ERROR - AvidHDCodecSDK::SetCompressionID() failed! "
                    "Returned value: %d. Error string: %s.",
                    rc);
        return -1;
    }
    const int size = mpSdk->GetCompressedBufferSize();
    if (size == 0) {
        DNX_ERROR("OmekDnxhd::GetCompressedFrameSize(): ERROR - AvidHDCodecSDK::GetCompressedBufferSize() failed!");
        return -1;
    }
    return size;
}

// Common set-up for both directions. The checks that need no library run first, then the
// compression id, the data types, the thread count and the row bytes are set in this order. The
// first failing step logs under the name of the public method and ends the set-up, with the
// earlier settings left in the codec object.
bool OmekDnxhd::InitCodec(int pixelType, bool encode)
{
    if (!RasterFits(pixelType, mX, mY)) {
        if (encode)
            DNX_ERROR("OmekDnxhd::InitEncoder(): ERROR - Mismatching format and image dimensions detected!");
        else
            DNX_ERROR("OmekDnxhd::InitDecoder(): ERROR - Mismatching format and image dimensions detected!");
        return false;
    }
    if (!mIsValid) {
        if (encode)
            DNX_ERROR("OmekDnxhd::InitEncoder(): ERROR - (!mIsValid)!");
        else
            DNX_ERROR("OmekDnxhd::InitDecoder(): ERROR - (!mIsValid)!");
        return false;
    }
    int id = -1;
    if (!OmekPixelType2CompressionId(pixelType, id)) {
        if (encode)
            DNX_ERROR("OmekDnxhd::InitEncoder(): ERROR - OmekPixelType2CompressionId() failed!");
        else
            DNX_ERROR("OmekDnxhd::InitDecoder(): ERROR - OmekPixelType2CompressionId() failed!");
        return false;
    }
    int rc = mpSdk->SetCompressionID(id);
    if (rc != 0) {
        LogSdkError(encode ? "OmekDnxhd::InitEncoder(): ERROR - AvidHDCodecSDK::SetCompressionID() failed! Returned "
                             "value: %d. Error string: %s."
                           : "OmekDnxhd::InitDecoder(): ERROR - AvidHDCodecSDK::SetCompressionID() failed! Returned "
                             "value: %d. Error string: %s.",
                    rc);
        return false;
    }

    const bool is185 = pixelType == 185;
    const bool is105 = pixelType == 105;
    // The array is not initialised, so each entry handed to the library has to be assigned below,
    // whichever pixel type and direction apply.
    std::int32_t record[kDnxhdDataTypeCount];
    record[0] = is185 ? 2 : 8;
    record[1] = is185 ? 4 : 2;
    record[2] = is185 ? 4 : 1;
    record[3] = 1;
    // Entries 4 and 7 depend on the direction as well as the pixel type. Encoding type 104 sets 32
    // and 1, decoding the same type sets 64 and 64; encoding type 100 sets 128 and 64.
    if (encode) {
        if ((pixelType >= 96 && pixelType <= 98) || pixelType == 106 || is185)
            record[4] = 64;
        else if (pixelType >= 99 && pixelType <= 101)
            record[4] = 128;
        else
            record[4] = 32;
    } else {
        record[4] = is105 ? 32 : 64;
    }
    record[5] = is185 ? 16 : (TenBitLayout(pixelType) ? 1024 : 1);
    record[6] = 1;
    if (encode)
        record[7] = ((pixelType >= 96 && pixelType <= 101) || pixelType == 106 || is185) ? 64 : 1;
    else
        record[7] = is105 ? 1 : 64;
    record[8] = 1;
    // Only type 105 at the narrow width of 1440 gets 4; the same type at 1920 gets 1.
    record[9] = (is105 && mX == 1440) ? 4 : 1;
    record[10] = is185 ? 1 : 0;
    record[11] = 16;
    record[12] = is185 ? 1 : 0;
    // The second argument carries the direction: 1 to encode, 2 to decode.
    rc = mpSdk->SetInputOutputDataTypes(record, encode ? 1 : 2);
    if (rc != 0) {
        LogSdkError(encode ? "OmekDnxhd::InitEncoder(): ERROR - AvidHDCodecSDK::SetInputOutputDataTypes() failed! "
                             "Returned value: %d. Error string: %s."
                           : "OmekDnxhd::InitDecoder(): ERROR - AvidHDCodecSDK::SetInputOutputDataTypes() failed! "
                             "Returned value: %d. Error string: %s.",
                    rc);
        return false;
    }

    // The thread count is set on this codec object. The workers of ParallelDnxhdEnc each run this
    // set-up, so every one of them asks for the same number.
    const int threads = WorkerThreads();
    if (encode) {
        rc = mpSdk->SetNumThreadsForEncode(threads);
        if (rc != 0) {
            LogSdkError("OmekDnxhd::InitEncoder(): ERROR - AvidHDCodecSDK::SetNumThreadsForEncode() failed! "
                        "Returned value: %d. Error string: %s.",
                        rc);
            return false;
        }
        GlobalOmekLog.Log(OmekLogTrace, threads, "AvidHDCodecSDK::SetNumThreadsForEncode()");
    } else {
        rc = mpSdk->SetNumThreadsForDecode(threads);
        if (rc != 0) {
            char text[256] = {};
            AvidHDCodecSDK::ErrorString(rc, text);
            GlobalOmekLog.Logf(OmekLogTrace, rc,
                               "OmekDnxhd::InitDecoder(): ERROR - AvidHDCodecSDK::SetNumThreadsForDecode() failed! "
                               "Returned value: %d. Error string: %s. threads: %d",
                               rc, text, threads);
            return false;
        }
        GlobalOmekLog.Log(OmekLogTrace, threads, "AvidHDCodecSDK::SetNumThreadsForDecode()");
    }

    // Both branches give the pitch that GetLinePitchDNxHD returns for the type. The rows the
    // library reads or writes therefore agree with the frame size from GetUncompressedFrameSize.
    const int rowBytes = (TenBitLayout(pixelType) || is185) ? GetLinePitchDNxHD(pixelType, mX)
                                                            : OmekIo::GetLinePitch(3, mX);
    rc = encode ? mpSdk->SetRowBytesForEncode(rowBytes) : mpSdk->SetRowBytesForDecode(rowBytes);
    if (rc != 0) {
        LogSdkError(encode ? "OmekDnxhd::InitEncoder(): ERROR - AvidHDCodecSDK::SetRowBytesForEncode() failed! "
                             "Returned value: %d. Error string: %s."
                           : "OmekDnxhd::InitDecoder(): ERROR - AvidHDCodecSDK::SetRowBytesForDecode() failed! "
                             "Returned value: %d. Error string: %s.",
                    rc);
        return false;
    }
    return true;
}

// The result is stored, so a failed set-up is tried again by the next EncodeImage, while a
// successful one is kept.
bool OmekDnxhd::InitEncoder(int pixelType)
{
    mEncoderInitialized = InitCodec(pixelType, true);
    return mEncoderInitialized;
}

bool OmekDnxhd::InitDecoder(int pixelType)
{
    mDecoderInitialized = InitCodec(pixelType, false);
    return mDecoderInitialized;
}

// The pixel type counts only while the encoder is not yet set up; a different one on a later call
// has no effect. The output parameter for the size is changed on success only.
bool OmekDnxhd::EncodeImage(int pixelType, std::uint8_t* pOut, int allocated, int& written, const std::uint8_t* pIn,
                            int bytes)
{
    if (!mEncoderInitialized && !InitEncoder(pixelType)) {
        DNX_ERROR("OmekDnxhd::EncodeImage(): ERROR - InitEncoder() failed");
        return false;
    }
    if (!pOut || allocated <= 0 || !pIn || bytes <= 0) {
        DNX_ERROR("OmekDnxhd::EncodeImage(): ERROR - (!pOut || allocated <= 0 || !pIn || bytes <= 0)");
        return false;
    }
    // The difference is divided by 1e6 for the log, so the counter is read as microseconds: a
    // difference of 40000 is logged as 0.0400 seconds.
    const std::int64_t start = OmekLog::Counter();
    int count = 0;
    const int rc = mpSdk->EncodeFrame(pIn, pOut, bytes, allocated, &count);
    GlobalOmekLog.Logf(OmekLogTrace, mObjectId, "OmekDnxhd::EncodeImage(): AvidHDCodecSDK::EncodeFrame() took %.04f seconds.",
                       static_cast<double>(OmekLog::Counter() - start) / 1e6);
    if (rc != 0) {
        LogSdkError("OmekDnxhd::EncodeImage(): ERROR - AvidHDCodecSDK::EncodeFrame() failed! Returned value: %d. "
                    "Error string: %s.",
                    rc);
        return false;
    }
    written = count;
    return true;
}

// Sets the decoder up on first use, like EncodeImage for its side. A frame can be decoded and the
// call still fail, when its size cannot be computed afterwards.
bool OmekDnxhd::DecodeImage(int pixelType, std::uint8_t* pOut, int allocated, int& written, const std::uint8_t* pIn,
                            int filled)
{
    if (!mDecoderInitialized && !InitDecoder(pixelType)) {
        DNX_ERROR("OmekDnxhd::DecodeImage(): ERROR - InitDecoder() failed");
        return false;
    }
    if (!pOut || allocated <= 0 || !pIn || filled <= 0) {
        DNX_ERROR("OmekDnxhd::DecodeImage(): ERROR (!pOut || allocated <= 0 || !pIn || filled <= 0)");
        return false;
    }
    const std::int64_t start = OmekLog::Counter();
    const int rc = mpSdk->DecodeFrame(pIn, pOut, filled, allocated);
    GlobalOmekLog.Logf(OmekLogTrace, mObjectId, "OmekDnxhd::DecodeImage(): AvidHDCodecSDK::DecodeFrame() took %.04f seconds.",
                       static_cast<double>(OmekLog::Counter() - start) / 1e6);
    if (rc != 0) {
        LogSdkError("OmekDnxhd::DecodeImage(): ERROR - AvidHDCodecSDK::DecodeFrame() failed! Returned value: %d. "
                    "Error string: %s.",
                    rc);
        DNX_ERROR("OmekDnxhd::DecodeImage(): ERROR - DecodeImage() failed");
        return false;
    }
    // DecodeFrame reports no byte count, so the size comes from the pixel type of this call and
    // the set dimensions.
    const int size = GetUncompressedFrameSize(pixelType);
    if (size == -1) {
        DNX_ERROR("OmekDnxhd::DecodeImage(): ERROR - (uncompressed_frame_size == -1)!");
        return false;
    }
    written = size;
    return true;
}

// Body of one encoding thread. It takes numbered frames from the owner's pipeline until GetWork
// returns false, and hands each result back under its number, because several workers may finish
// out of order. A frame that fails does not end the loop.
void OmekDnxhd::Run(int worker, int inputFrameSize, int compressedFrameSize)
{
    if (!mOwner)
        return;
    std::uint64_t number = 0;
    std::uint8_t* input = nullptr;
    std::uint8_t* output = nullptr;
    while (mOwner->Pipeline().GetWork(worker, number, input, output)) {
        int written = 0;
        const int rc = mpSdk->EncodeFrame(input, output, inputFrameSize, compressedFrameSize, &written);
        // The input goes back before the result is looked at, so success and failure both return
        // it exactly once.
        mOwner->Pipeline().ReturnInput(input);
        if (rc == 0) {
            mOwner->Pipeline().Deliver(number, output, false);
            continue;
        }
        char text[256] = {};
        AvidHDCodecSDK::ErrorString(rc, text);
        GlobalOmekLog.Logf(OmekLogTrace, mObjectId,
                           "OmekDnxhd::Run(): ERROR - mpSdk->EncodeFrame() failed! Returned value: %d. Error string: "
                           "%s.",
                           rc, text);
        // No data will be delivered in this buffer, so it is returned here; after a success the
        // Deliver call takes it along instead.
        mOwner->Pipeline().ReturnOutputBuffer(output);
        DNX_ERROR("OmekDnxhd::Run - OmekDnxhd EncodeFrame() Error: failed to encode the frame!");
        GlobalOmekLog.Logf(OmekLogError, static_cast<std::int64_t>(number),
                           OMEK_DNXHD_SOURCE "OmekDnxhd::Run - frame %llu not encoded; it and the frames behind it "
                                             "are not written",
                           static_cast<unsigned long long>(number));
        // The failure is reported under the frame's own number, with no buffer, so the pipeline
        // learns which place in the order stays empty.
        mOwner->Pipeline().Deliver(number, nullptr, true);
    }
    // Made once by each worker after its last frame. The false flag sets it apart from the failure
    // report above, which passes a null buffer as well.
    mOwner->Pipeline().Deliver(0, nullptr, false);
}

// ParallelDnxhdEnc

ParallelDnxhdEnc::ParallelDnxhdEnc() = default;

// The threads run inside the workers' Run, so Finish has to join them before the workers are
// deleted.
ParallelDnxhdEnc::~ParallelDnxhdEnc()
{
    if (!mFinished)
        Finish();
    for (OmekDnxhd* worker : mWorkers)
        delete worker;
}

// Builds the encoder in the order its parts depend on each other: workers with a finished encoder
// set-up, then the pipeline, which needs the compressed size, then one thread per worker. PutFrame
// is accepted only once all of them stand.
bool ParallelDnxhdEnc::Init(int x, int y, int inputFrameSize, int workers, int pixelType,
                            DNxHDEncCallbackIf* callback)
{
    mFinished = false;
    // Finish keeps mPipeline, so this test also refuses a second Init after a completed encode:
    // one object serves one encode.
    if (mRunning || !mThreads.empty() || mPipeline) {
        DNX_ERROR("ParallelDnxhdEnc::Init - the encoder is already running");
        return false;
    }
    if (workers < 1 || inputFrameSize <= 0) {
        DNX_ERROR("ParallelDnxhdEnc::Init - (workers < 1 || inputFrameSize <= 0)");
        return false;
    }
    for (int i = 0; i < workers; ++i) {
        auto* worker = new (std::nothrow) OmekDnxhd(this);
        if (!worker) {
            DNX_ERROR("ParallelDnxhdEnc::Init - Failed to create OmekDnxhd Encoder! Null pointer returned!");
            return false;
        }
        // Stored before it is checked, so mWorkers owns it and the destructor deletes it whichever
        // later step fails.
        mWorkers.push_back(worker);
        if (!worker->IsValid()) {
            DNX_ERROR("ParallelDnxhdEnc::Init - OmekDnxhd Encoder is invalid after creation!");
            return false;
        }
        worker->SetDimensions(x, y);
        // The workers share pixel type and dimensions, so the first one's answer holds for all.
        if (i == 0) {
            mCompressedFrameSize = worker->GetCompressedFrameSize(pixelType);
            if (mCompressedFrameSize <= 0) {
                DNX_ERROR("ParallelDnxhdEnc::Init - OmekDnxhd GetCompressedFrameSize() failed!");
                return false;
            }
        }
        if (!worker->InitEncoder(pixelType)) {
            DNX_ERROR("ParallelDnxhdEnc::Init - OmekDnxhd InitEncoder() failed!");
            return false;
        }
    }
    mInputFrameSize = inputFrameSize;
    mPipeline.reset(new OrderedFramePipeline);
    bool inputFailed = false;
    // The flag inputFailed only chooses between the two messages; in both cases the pipeline is
    // dropped, so PutFrame and Finish find none.
    if (!mPipeline->Allocate(workers, inputFrameSize, mCompressedFrameSize, 0, inputFailed)) {
        if (inputFailed)
            DNX_ERROR("ParallelDnxhdEnc::Init - Failed to allocate input buffer!");
        else
            DNX_ERROR("ParallelDnxhdEnc::Init - Failed to allocate output buffer!");
        mPipeline.reset();
        return false;
    }
    const int size = mCompressedFrameSize;
    // The callback pointer is copied, not owned, and has to stay valid until Finish has returned.
    // Each frame is reported with the fixed compressed size, not with the count from EncodeFrame.
    // With a null callback the coded frames are dropped.
    mPipeline->SetDeliver([callback, size](const std::uint8_t* data) {
        if (callback)
            callback->OnCodedFrame(size, data);
    });
    for (std::size_t i = 0; i < mWorkers.size(); ++i) {
        try {
            OmekDnxhd* worker = mWorkers[i];
            const int index = static_cast<int>(i), in = mInputFrameSize, out = mCompressedFrameSize;
            // The values are captured by copy because the thread runs on after this loop iteration
            // has ended. The index is the worker number that Run passes to GetWork.
            mThreads.emplace_back([worker, index, in, out] { worker->Run(index, in, out); });
        } catch (...) {
            DNX_ERROR("ParallelDnxhdEnc::Init - Failed to create encoding thread!");
            // Some threads may already be running; Finish ends and joins them before the failure
            // is returned.
            Finish();
            return false;
        }
    }
    mRunning = true;
    return true;
}

// Success means that the pipeline took the frame, not that it was encoded. An encoding error shows
// up in a later PutFrame or in Finish.
bool ParallelDnxhdEnc::PutFrame(const std::uint8_t* data, int bytes)
{
    if (!mRunning || mFinished) {
        DNX_ERROR("ParallelDnxhdEnc::PutFrame - the encoder is not running");
        return false;
    }
    if (!data || bytes <= 0) {
        DNX_ERROR("ParallelDnxhdEnc::PutFrame - (!data || bytes <= 0)");
        return false;
    }
    if (!mPipeline->Put(data, bytes)) {
        DNX_ERROR("ParallelDnxhdEnc::PutFrame - an earlier frame failed to encode");
        return false;
    }
    return true;
}

// Ends the work, joins the threads and then asks the pipeline whether the frames came through. A
// repeated call finds no threads left and only asks for the result again.
bool ParallelDnxhdEnc::Finish()
{
    // Without a pipeline no frame was taken, so there is nothing that could have failed.
    if (!mPipeline) {
        mFinished = true;
        return true;
    }
    if (!mFinished && !mThreads.empty()) {
        // Has to come before the joins: a worker leaves Run only when GetWork returns false.
        mPipeline->EndWork();
        for (std::thread& t : mThreads)
            t.join();
        mThreads.clear();
    }
    const bool ok = mPipeline->Finish();
    mFinished = true;
    mRunning = false;
    if (!ok)
        DNX_ERROR("ParallelDnxhdEnc::Finish - a frame failed to encode; the encode ended early");
    return ok;
}
