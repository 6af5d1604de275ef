/*
 * Opens a file of tagged records, each naming one video payload and two audio blocks, and decodes
 * a record by its number. The constructor does the whole analysis: it finds the first record near
 * the head of the file and the record list near its end, builds an index of file offsets from
 * both, and probes the first picture for size, rate and field order. Later requests go from record
 * number to offset, to record header, to payload. Video and audio requests share one read buffer
 * and one file position with no lock taken around them, so they must not overlap, and a payload
 * lasts only until the next read.
 */
#include "omek/container/MpgxDecoder.h"

#include "omek/container/OmekContainerLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The text is joined to the prefix as adjacent literals, so it must be a string literal, not a
// variable.
#define MPGX_DEC_ERROR(text) \
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MPGX_SOURCE "mpgxdec::MpgxDecoder::" text)

namespace mpgxdec {

// The tags are compared with memcmp over their full length, so the padding spaces and closing
// zeros count. This one has no closing zero and must not be used as a C string.
const char kFileHeaderTag[16] = {'T', 'a', 'v', 'r', 'i', 'n', '_', 'H', 'e', 'a', 'd', 'e', 'r', ' ', ' ', ' '};
const char kGopTag[20] = {'T', 'a', 'v', 'r', 'i', 'n', ' ', 'G', 'O', 'P', ' ', 'H', 'e', 'a', 'd', 'e', 'r', ' ', ' ', 0};
const char kGlobalTag[24] = {'T', 'a', 'v', 'r', 'i', 'n', ' ', 'G', 'L', 'I', 'n', 'f', 'o', ' ', 'H', 'e', 'a', 'd', 'e', 'r', ' ', ' ', ' ', 0};

namespace {

constexpr std::int64_t kTailBytes = 4194312;

// Builds the value byte by byte, so p needs no alignment and the host's byte order does not
// matter.
std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t Le64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

// The SDK's resource callback: the C run-time allocator.
void* ResourceOf(const char* name)
{
    if (name && std::strcmp(name, "malloc") == 0)
        return reinterpret_cast<void*>(&std::malloc);
    if (name && std::strcmp(name, "free") == 0)
        return reinterpret_cast<void*>(&std::free);
    // Other names, and a null name, get a null pointer.
    return nullptr;
}

// Returns the first match at or after from, or -1. A negative from counts as 0, and data shorter
// than the tag gives -1 without a comparison. With 4096 bytes and a 20-byte tag, the last position
// tested is 4076.
std::int64_t Find(const std::uint8_t* data, std::int64_t size, const char* tag, std::int64_t tagSize,
                  std::int64_t from = 0)
{
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i + tagSize <= size; ++i)
        if (std::memcmp(data + i, tag, static_cast<std::size_t>(tagSize)) == 0)
            return i;
    return -1;
}

}  // namespace

// The code is the index into the table, so the order of the texts must follow the values of the
// error codes.
const char* GetErrorText(int code)
{
    static const char* const texts[] = {
        "No error.",
        "Failed to open the input file.",
        "Memory allocation failed. Null pointer returned.",
        "Found no MPGX GOP header tag.",
        "Found no MPGX global header tag.",
        "Found no video sequence header in the bitstream.",
        "Failed to open the video decoder.",
        "Found invalid frame rate code in the bitstream.",
        "Failed to get the video picture header.",
        "Unknown pixel format.",
        "Error by decoding video frame.",
        "Error by decoding audio frame.",
    };
    if (code < 0 || code >= static_cast<int>(sizeof texts / sizeof texts[0]))
        return "Unknown Error";
    return texts[code];
}

// A failed analysis does not throw. Release empties the buffer and the index, so later frame
// requests return false, while mLastError keeps the reason.
MpgxDecoder::MpgxDecoder(const std::string& path)
{
    if (!Analyse(path))
        Release();
}

MpgxDecoder::~MpgxDecoder()
{
    // The thread must have ended before Release takes away the decoder, the buffer and the file.
    JoinReadAhead();
    Release();
}

void MpgxDecoder::JoinReadAhead()
{
    {
        // The change is made under the mutex so that a thread testing mDirection under the same
        // lock cannot miss it between its test and its wait. The lock is given up before the join,
        // which could otherwise wait forever for a thread that needs it.
        std::lock_guard<std::mutex> lock(mMutexA);
        mDirection = 0;
    }
    mConditionA.notify_all();
    // Joining a thread that was never started or is already joined would throw; the test also
    // makes repeated calls harmless.
    if (mReadAhead.joinable())
        mReadAhead.join();
}

// May run more than once: the constructor calls it after a failure and the destructor calls it
// again.
void MpgxDecoder::Release()
{
    if (mpDecoder) {
        // done has to come before free, which gives up the object itself. The null pointer then
        // makes a second Release skip both.
        mpDecoder->done(mpDecoder, 1);
        mpDecoder->free(mpDecoder);
        mpDecoder = nullptr;
    }
    // Swapping with a temporary gives the memory back, which clear would not do. The empty buffer
    // is also what makes the frame methods refuse to work.
    std::vector<std::uint8_t>().swap(mInput);
    mIndex.clear();
    mFile.Close();
}

// Gives -1 for a record outside the index. A stored entry can be negative too, after the shift
// applied in Analyse, so callers test for less than 0.
std::int64_t MpgxDecoder::RecordOffset(std::int64_t record) const
{
    return record >= 0 && record < static_cast<std::int64_t>(mIndex.size()) ? mIndex[static_cast<std::size_t>(record)]
                                                                             : -1;
}

// False means only that the seek failed. A short read still returns true, so callers must compare
// got with the count they need.
bool MpgxDecoder::ReadAt(std::int64_t offset, void* buffer, std::uint32_t count, std::uint32_t* got)
{
    *got = 0;
    if (!mFile.Seek(offset, 0))
        return false;
    std::uint32_t total = 0;
    // Read may deliver less than asked, so it is repeated until the count is reached or it returns
    // 0.
    while (total < count) {
        const std::uint32_t n = mFile.Read(static_cast<std::uint8_t*>(buffer) + total, count - total);
        if (n == 0)
            break;
        total += n;
    }
    *got = total;
    return true;
}

// The buffer only grows here, never shrinks. Growing can move it, so pointers from mInput.data()
// must be taken again afterwards. The limit matters because sizes come from 32-bit fields of the
// file: a damaged one could otherwise ask for almost 4 GiB.
bool MpgxDecoder::Grow(std::int64_t bytes)
{
    if (bytes <= static_cast<std::int64_t>(mInput.size()))
        return true;
    // Nothing read from the file is larger than the file.
    if (bytes > std::max<std::int64_t>(mFileSize + 256, 65536)) {
        MPGX_DEC_ERROR("Grow - size beyond the file size");
        return false;
    }
    try {
        mInput.resize(static_cast<std::size_t>(bytes));
    } catch (const std::exception&) {
        mLastError = MPGX_NO_MEMORY;
        MPGX_DEC_ERROR("GetPayloadParameters - Failed to allocate mpInputBuffer!");
        return false;
    }
    return true;
}

// Finds the last global tag in the searched part. At 8 list bytes for 60 record bytes, the list
// takes at most 8 of 68 bytes, which is less than a sixth. A 600,000,000-byte file is searched
// down to offset 495,805,688; one of up to about 5 MB is searched whole.
bool MpgxDecoder::FindGlobalBlock(std::int64_t fileSize, std::int64_t* position)
{
    // The list holds 8 bytes for every record of at least 60 bytes, so the
    // block lies in the last sixth of the file (plus the tail read first);
    // that part is searched from the end in large steps.
    const std::int64_t lowest = std::max<std::int64_t>(0, fileSize - fileSize / 6 - kTailBytes);
    std::vector<std::uint8_t> chunk;
    std::int64_t end = fileSize;
    while (end > lowest) {
        const std::int64_t start = std::max(lowest, end - kTailBytes);
        // The chunk reaches 23 bytes, one less than the tag, into the part already searched, so a
        // tag that straddles the border is found, while one lying wholly behind it is not met
        // twice. The first chunk ends at the end of the file and has no overlap.
        const std::int64_t bytes = std::min<std::int64_t>(fileSize, end + 23) - start;
        try {
            chunk.resize(static_cast<std::size_t>(bytes));
        } catch (const std::exception&) {
            mLastError = MPGX_NO_MEMORY;
            return false;
        }
        std::uint32_t got = 0;
        if (!ReadAt(start, chunk.data(), static_cast<std::uint32_t>(bytes), &got) || got != bytes) {
            mLastError = MPGX_READ;
            return false;
        }
        // the last tag of the chunk
        std::int64_t found = -1;
        for (std::int64_t at = Find(chunk.data(), bytes, kGlobalTag, 24); at >= 0;
             at = Find(chunk.data(), bytes, kGlobalTag, 24, at + 1))
            found = at;
        // Chunks are taken from the end backwards, so the last match in the first chunk that has
        // one is the last in the file.
        if (found >= 0) {
            *position = start + found;
            return true;
        }
        end = start;
    }
    mLastError = MPGX_NO_GLOBAL_TAG;
    return false;
}

// The order matters: the index needs the first record's offset and the list, and ProbeVideo needs
// the index and the read buffer. Every failure sets mLastError before returning false.
bool MpgxDecoder::Analyse(const std::string& path)
{
    mLastError = MPGX_OK;
    mDirection = 1;
    mFile.SetPath(path);
    if (!mFile.Open(0x4001)) {
        mLastError = MPGX_OPEN_FILE;
        MPGX_DEC_ERROR("MpgxDecoder - opening the file failed");
        return false;
    }
    mFileSize = static_cast<std::int64_t>(mFile.GetSize());

    // The file header and the first record within the first 4096 bytes.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::int64_t>(mFileSize, 4096)));
    std::uint32_t got = 0;
    if (head.empty() || !ReadAt(0, head.data(), static_cast<std::uint32_t>(head.size()), &got) || got == 0) {
        mLastError = MPGX_READ;
        MPGX_DEC_ERROR("MpgxDecoder - reading the head of the file failed");
        return false;
    }
    // The searches cover only the bytes really read, which may be fewer than the buffer holds.
    const std::int64_t n = got;
    // The file header is optional: without its tag the record search starts at 0 and the sample
    // rate keeps its earlier value.
    std::int64_t searchFrom = 0;
    const std::int64_t fileTag = Find(head.data(), n, kFileHeaderTag, 16);
    if (fileTag >= 0) {
        // The tag itself ends in three spaces, so the search for the next three has to start
        // behind it.
        const std::int64_t k = Find(head.data(), n, "   ", 3, fileTag + 32);
        if (k >= 0 && k + 4 <= n) {
            if (k + 18 <= n) {
                // The rate is a 16-bit little-endian value: bytes 0x80 and 0xBB give 128 + 187 *
                // 256 = 48000. A value not listed below is ignored.
                const int rate = head[k + 16] | head[k + 17] << 8;
                if (rate == 16000 || rate == 22050 || rate == 24000 || rate == 32000 || rate == 44100 || rate == 48000)
                    mSampleRate = rate;
            }
            searchFrom = k + 24;
        }
    }
    // The whole tag of the first record must lie within the bytes read above, behind the file
    // header if there is one.
    const std::int64_t g = Find(head.data(), n, kGopTag, mGOPTagSize, searchFrom);
    if (g < 0) {
        mLastError = MPGX_NO_GOP_TAG;
        MPGX_DEC_ERROR("MpgxDecoder - Found no MPGX GOP header tag");
        return false;
    }
    std::uint8_t fields[52] = {};
    // Read from the file again because the header may run past the end of head.
    if (!ReadAt(g, fields, sizeof fields, &got) || got < sizeof fields) {
        mLastError = MPGX_READ;
        MPGX_DEC_ERROR("MpgxDecoder - reading the first record header failed");
        return false;
    }
    const std::int64_t sizeA = Le32(fields + 20);
    // The 64-bit sum of two 32-bit fields cannot wrap, and a damaged header cannot make it exceed
    // the file.
    const std::int64_t sum = std::min<std::int64_t>(sizeA + Le32(fields + 28), mFileSize);
    // Only a guess for reserve: a file of 100,000,000 bytes whose first record takes 400,000 gives
    // 251 records. The cap below keeps a tiny first record from reserving too much; the index can
    // still grow past the guess.
    const std::int64_t expected = sum > 0 ? mFileSize / sum + 1 : 33;
    mIndex.reserve(static_cast<std::size_t>(std::min<std::int64_t>(expected, mFileSize / 52 + 1)));
    mIndex.push_back(g);

    std::int64_t t = 0;
    if (!FindGlobalBlock(mFileSize, &t)) {
        MPGX_DEC_ERROR("MpgxDecoder - Found no MPGX global header tag");
        return false;
    }
    const std::int64_t listBytes = std::max<std::int64_t>(0, mFileSize - t - 24);
    std::vector<std::uint8_t> list;
    try {
        // The 16 extra zero bytes allow the first entry to be read even from an empty list, and
        // give the loop below a zero entry to stop at.
        list.assign(static_cast<std::size_t>(listBytes) + 16, 0);
    } catch (const std::exception&) {
        mLastError = MPGX_NO_MEMORY;
        MPGX_DEC_ERROR("MpgxDecoder - allocating the record list failed");
        return false;
    }
    if (!ReadAt(t + 24, list.data(), static_cast<std::uint32_t>(listBytes), &got) || got != listBytes) {
        mLastError = MPGX_READ;
        MPGX_DEC_ERROR("MpgxDecoder - reading the record list failed");
        return false;
    }
    // The shift between the writer's positions and ours (modulo 2^64: an
    // entry that lands outside the file fails when its record is read).
    const std::uint64_t x = Le64(list.data());
    // Starts at the second entry, since the first record is already in the index.
    for (std::size_t at = 8; at + 8 <= list.size(); at += 8) {
        const std::uint64_t entry = Le64(list.data() + at);
        if (entry == 0)
            break;
        mIndex.push_back(static_cast<std::int64_t>(entry + static_cast<std::uint64_t>(g) - x));
    }
    // Room for four records of the first one's size, within the file-size limit, and at least 4096
    // bytes so that mInput is never left empty, which the frame methods take as a failed open.
    if (!Grow(std::max<std::int64_t>(std::min<std::int64_t>(4 * sum, mFileSize + 256), 4096))) {
        mLastError = MPGX_NO_MEMORY;
        return false;
    }
    mRecordCount = static_cast<std::int64_t>(mIndex.size());
    return ProbeVideo();
}

// Hands data to the decoder piece by piece and asks for its state after each call. The first state
// that test accepts ends the work with true, and bytes not yet taken stay unfed. False means that
// no state was accepted.
template <class Test>
bool MpgxDecoder::Feed(const std::uint8_t* data, std::uint32_t size, Test test)
{
    std::uint32_t consumed = 0;
    // A call that hands out a held picture takes no bytes; the count of calls
    // is bounded all the same.
    for (int calls = 0; consumed < size && calls < 64; ++calls) {
        const std::uint32_t n =
            mpDecoder->copybytes(mpDecoder, const_cast<std::uint8_t*>(data) + consumed, size - consumed);
        consumed += n;
        if (test(mpDecoder->auxinfo(mpDecoder, 0, MPEG_DEC_GET_STATE, nullptr, 0)))
            return true;
    }
    // Then empty calls while the decoder takes something.
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t n = mpDecoder->copybytes(mpDecoder, nullptr, 0);
        if (test(mpDecoder->auxinfo(mpDecoder, 0, MPEG_DEC_GET_STATE, nullptr, 0)))
            return true;
        if (n == 0)
            break;
    }
    return false;
}

// Uses the first picture twice: once for the sequence parameters, then again from its first byte
// for the picture header.
bool MpgxDecoder::ProbeVideo()
{
    mpDecoder = open_MPEGin_Video_stream_ex(&ResourceOf);
    if (!mpDecoder) {
        mLastError = MPGX_OPEN_DECODER;
        MPGX_DEC_ERROR("MpgxDecoder - Failed to open the video decoder");
        return false;
    }
    mpDecoder->auxinfo(mpDecoder, 16, MPEG_DEC_SET_THREADS, nullptr, 0);
    mpDecoder->auxinfo(mpDecoder, 0, MPEG_DEC_SET_PICTURE_SKIP, nullptr, 0);
    mpDecoder->auxinfo(mpDecoder, 0, 0x101B3u, nullptr, 0);

    const std::uint32_t size = GetVideoPayload(0);
    // Set in advance, so that each way out below reports this error until the sequence parameters
    // have been read.
    mLastError = MPGX_NO_SEQUENCE;
    if (size == 0) {
        MPGX_DEC_ERROR("MpgxDecoder - reading the first picture failed");
        return false;
    }
    mpDecoder->copybytes(mpDecoder, mInput.data(), size);
    const int state = mpDecoder->auxinfo(mpDecoder, 0, MPEG_DEC_GET_STATE, nullptr, 0);
    if ((state & MPEG_DEC_SEQ_HEADER) && (state & MPEG_DEC_PICTURE)) {
        SEQ_Params* sequence = nullptr;
        if (mpDecoder->auxinfo(mpDecoder, 0, MPEG_DEC_GET_SEQ_PARAMSP, &sequence, sizeof sequence) == 0 && sequence) {
            mWidth = sequence->horizontal_size;
            mHeight = sequence->vertical_size;
            // Indexed by the MPEG frame rate code, as numerator and denominator: code 3 is 25/1,
            // code 4 is 30000/1001, about 29.97. Code 0 is not valid, so its row only keeps the
            // index direct.
            static const int rates[9][2] = {{0, 0},     {24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                            {30, 1},    {50, 1},       {60000, 1001}, {60, 1}};
            const int code = sequence->frame_rate_code;
            if (code < 1 || code > 8) {
                mLastError = MPGX_FRAME_RATE;
                MPGX_DEC_ERROR("MpgxDecoder - Found invalid frame rate code in the bitstream");
                return false;
            }
            mRateNumerator = rates[code][0];
            mRateDenominator = rates[code][1];
            mLastError = MPGX_OK;
        }
    }
    if (mLastError != MPGX_OK || mWidth < 1 || mHeight < 1) {
        mLastError = MPGX_NO_SEQUENCE;
        MPGX_DEC_ERROR("MpgxDecoder - Found no video sequence header in the bitstream");
        return false;
    }

    std::uint8_t sequenceAnswer[64] = {};
    mpDecoder->auxinfo(mpDecoder, 0, INIT_FRAMES_PARSER, nullptr, 0);
    mpDecoder->auxinfo(mpDecoder, 0, MPEG_DEC_GET_SEQ_PARAMS, sequenceAnswer, sizeof sequenceAnswer);
    mLastError = MPGX_PICTURE_HEADER;
    // Only the field order and the interlacing are noted here; the picture itself is not fetched.
    const bool found = Feed(mInput.data(), size, [this](int s) {
        if (!(s & MPEG_DEC_PICTURE) || !(s & MPEG_DEC_FULL_FRAME))
            return false;
        PIC_Params* picture = nullptr;
        if (mpDecoder->auxinfo(mpDecoder, 0, GET_PIC_PARAMSP, &picture, sizeof picture) != 0 || !picture)
            return false;
        mTopFieldFirst = picture->top_field_first != 0;
        mInterlaced = picture->progressive_frame == 0;
        return true;
    });
    if (!found) {
        MPGX_DEC_ERROR("MpgxDecoder - Failed to get the video picture header");
        return false;
    }
    mLastError = MPGX_OK;
    return true;
}

// Reads the header of a record and makes sure the read buffer can take the record. The offsets in
// the header count from the record's start: a record at 1000 with 84 in its video field has its
// picture at 1084. On failure before the fields are decoded, the outputs stay untouched.
bool MpgxDecoder::GetPayloadParameters(std::int64_t record, std::uint32_t* videoSize, std::int64_t* videoOffset,
                                       std::int64_t* audio1Offset, std::uint32_t* audio1Size,
                                       std::int64_t* audio2Offset, std::uint32_t* audio2Size)
{
    const std::int64_t g = RecordOffset(record);
    std::uint8_t fields[20 + 64] = {};
    std::uint32_t got = 0;
    // The fields used end at byte 52, so a header cut short by the end of the file is accepted
    // from there on.
    if (g < 0 || !ReadAt(g, fields, static_cast<std::uint32_t>(mGOPTagSize + 64), &got) ||
        got < static_cast<std::uint32_t>(mGOPTagSize + 32)) {
        MPGX_DEC_ERROR("GetPayloadParameters - GetPayloadParameters(): read size < (mGOPTagSize+32)");
        return false;
    }
    const std::int64_t sizeA = Le32(fields + 20);
    *videoOffset = g + Le32(fields + 28);
    *videoSize = Le32(fields + 32);
    *audio1Offset = g + Le32(fields + 36);
    *audio1Size = Le32(fields + 40);
    *audio2Offset = g + Le32(fields + 44);
    *audio2Size = Le32(fields + 48);
    // Capped by the file size, the request stays within the limit of Grow, which can then fail
    // only for lack of memory. The 256 bytes are spare: a buffer that holds the record without
    // them is not grown.
    const std::int64_t wanted = std::min<std::int64_t>(Le32(fields + 28) + sizeA, mFileSize) + 256;
    if (static_cast<std::int64_t>(mInput.size()) < wanted - 256 && !Grow(wanted)) {
        mFile.Close();
        return false;
    }
    return true;
}

// Returns the bytes read into mInput, 0 on failure. At the end of the file this can be less than
// the header announces, so callers must use the result as the size.
std::uint32_t MpgxDecoder::GetVideoPayload(std::int64_t record)
{
    std::uint32_t size = 0, a1 = 0, a2 = 0;
    std::int64_t offset = 0, o1 = 0, o2 = 0;
    if (!GetPayloadParameters(record, &size, &offset, &o1, &a1, &o2, &a2))
        return 0;
    // The picture goes into the read buffer, which holds no more than the
    // file does.
    if (size > mInput.size() && !Grow(size)) {
        MPGX_DEC_ERROR("GetVideoPayload - video size beyond the read buffer");
        return 0;
    }
    std::uint32_t got = 0;
    if (!ReadAt(offset, mInput.data(), size, &got)) {
        MPGX_DEC_ERROR("GetVideoPayload - reading the picture failed");
        return 0;
    }
    return got;
}

// Joins two stereo blocks of 16-bit samples into four interleaved channels. capacity counts sample
// frames of four values, not bytes, and must not be negative, as it is compared unsigned. The read
// replaces a picture held in mInput.
bool MpgxDecoder::GetAudioFrame(std::int64_t record, int* sampleFrames, int* bytes, std::int16_t* out, int capacity)
{
    *sampleFrames = 0;
    *bytes = 0;
    if (mInput.empty() || !out) {
        MPGX_DEC_ERROR("GetAudioFrame - !mpInputBuffer || !pOut");
        return false;
    }
    std::uint32_t size = 0, a1 = 0, a2 = 0;
    std::int64_t offset = 0, o1 = 0, o2 = 0;
    if (!GetPayloadParameters(record, &size, &offset, &o1, &a1, &o2, &a2)) {
        MPGX_DEC_ERROR("GetAudioFrame - GetPayloadParameters() failed");
        return false;
    }
    // Both blocks go into the read buffer, which holds no more than the file.
    if (static_cast<std::int64_t>(a1) + a2 > static_cast<std::int64_t>(mInput.size()) &&
        !Grow(static_cast<std::int64_t>(a1) + a2)) {
        MPGX_DEC_ERROR("GetAudioFrame - audio blocks beyond the read buffer");
        return false;
    }
    std::uint32_t got = 0;
    if (!ReadAt(o1, mInput.data(), a1, &got) || got < a1) {
        MPGX_DEC_ERROR("GetAudioFrame - read(audio1) < audio1_size");
        return false;
    }
    // The second block goes directly behind the first, so both are in the buffer at once for the
    // interleaving.
    if (!ReadAt(o2, mInput.data() + a1, a2, &got) || got < a2) {
        MPGX_DEC_ERROR("GetAudioFrame - read(audio2) < audio2_size");
        return false;
    }
    // A stereo pair takes 4 bytes, and the shorter block decides: 7680 and 7688 bytes give 1920
    // frames, or 1000 if capacity is 1000.
    const int frames = static_cast<int>(std::min(std::min(a1, a2) / 4, static_cast<std::uint32_t>(capacity)));
    const std::uint8_t* b1 = mInput.data();
    const std::uint8_t* b2 = mInput.data() + a1;
    for (int i = 0; i < frames; ++i) {
        // Low byte first: 0x34, 0x12 gives 0x1234, and 0x00, 0x80 gives -32768.
        out[i * 4 + 0] = static_cast<std::int16_t>(b1[i * 4] | b1[i * 4 + 1] << 8);
        out[i * 4 + 1] = static_cast<std::int16_t>(b1[i * 4 + 2] | b1[i * 4 + 3] << 8);
        out[i * 4 + 2] = static_cast<std::int16_t>(b2[i * 4] | b2[i * 4 + 1] << 8);
        out[i * 4 + 3] = static_cast<std::int16_t>(b2[i * 4 + 2] | b2[i * 4 + 3] << 8);
    }
    *sampleFrames = frames;
    *bytes = frames * 8;
    return true;
}

// Decodes the payload of a record until one complete picture has been handed over. pictureFlags is
// written before the picture is fetched, so it counts only when the method returns true.
bool MpgxDecoder::GetVideoFrame(std::int64_t record, int* pictureFlags, frame_tt* frame)
{
    if (!mpDecoder || mInput.empty()) {
        MPGX_DEC_ERROR("GetVideoFrame - !mpDecoder || !mpInputBuffer");
        return false;
    }
    const std::uint32_t size = GetVideoPayload(record);
    if (size == 0) {
        MPGX_DEC_ERROR("GetVideoFrame - GetVideoPayload() returned 0");
        return false;
    }
    bool delivered = false;
    Feed(mInput.data(), size, [&](int s) {
        // Unlike the probe, this also waits for the decoded flag, since the picture's content is
        // wanted and not just its header.
        if (!(s & MPEG_DEC_PICTURE) || !(s & MPEG_DEC_FULL_FRAME) || !(s & MPEG_DEC_DECODED))
            return false;
        PIC_Params* picture = nullptr;
        if (mpDecoder->auxinfo(mpDecoder, 0, GET_PIC_PARAMSP, &picture, sizeof picture) == 0 && picture) {
            *pictureFlags = (picture->progressive_frame ? 0 : MPGX_PICTURE_INTERLACED) |
                            (picture->top_field_first ? MPGX_PICTURE_TOP_FIELD_FIRST : 0) |
                            (picture->picture_coding_type == 1 ? MPGX_PICTURE_INTRA : 0);
        }
        delivered = mpDecoder->auxinfo(mpDecoder, 0, GET_PIC, frame, sizeof(frame_tt)) == 0;
        // If fetching fails, false lets Feed go on, so a later state gets another try.
        return delivered;
    });
    if (!delivered) {
        MPGX_DEC_ERROR("GetVideoFrame - mpDecoder->auxinfo( mpDecoder, 0, GET_PIC, pFrame, sizeof(frame_tt) failed");
        return false;
    }
    return true;
}

}  // namespace mpgxdec
