// The track-file container shared by every essence: writing the partitions,
// header metadata and frame-wrapped essence of one track, and reading them
// back with the essence kind, label set, writer info and timecode found in
// the header metadata.
#pragma once

#include "platform/asdcp/AS_DCP.h"
#include "platform/os/BufferedFile.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ASDCP {
namespace Track {

void Trace(const char* function, const std::string& text);

// What the descriptor of a track file holds, for pictures and sound.
struct EssenceInfo {
    EssenceType_t type = ESS_UNKNOWN;
    Rational editRate;
    ui32_t duration = 0;
    // picture
    ui32_t width = 0;
    ui32_t height = 0;
    Rational aspect;
    int32_t maxRef = -1;
    int32_t minRef = -1;
    // Sample rate of the descriptor when it differs from the edit rate
    // (stereoscopic pictures: twice the edit rate); 0/0 means the edit rate.
    Rational sampleRate;
    // JPEG 2000 sub-descriptor (csize 0: none).
    ui32_t rsize = 0;
    ui32_t xsize = 0;
    ui32_t ysize = 0;
    ui32_t csize = 0;
    byte_t components[3][3] = {};  // Ssiz, XRsiz, YRsiz
    std::vector<byte_t> codingStyle;   // COD segment data
    std::vector<byte_t> quantization;  // QCD segment data
    // MPEG-2
    ui32_t frameLayout = 0;
    ui32_t componentDepth = 0;
    ui32_t hsub = 0;
    ui32_t vsub = 0;
    ui32_t bitRate = 0;
    ui32_t profileAndLevel = 0;
    ui32_t codedContentType = 0;
    ui32_t lowDelay = 0;
    // Duration written instead of the element count (timed text: the
    // document's duration); 0: the element count.
    ui32_t fixedDuration = 0;
    // timed text
    byte_t resourceId[16] = {};
    std::string namespaceName;
    std::string encodingName;
    std::vector<std::pair<std::array<byte_t, 16>, int>> resources;  // id and MIME type, in element order
    // Atmos
    bool atmos = false;
    byte_t dataEssenceCoding[16] = {};
    ui32_t firstFrame = 0;
    ui32_t maxChannelCount = 0;
    ui32_t maxObjectCount = 0;
    byte_t atmosId[16] = {};
    ui32_t atmosVersion = 0;
    // sound
    Rational samplingRate;
    ui32_t locked = 0;
    ui32_t channels = 0;
    ui32_t bits = 0;
    ui32_t blockAlign = 0;
    ui32_t avgBps = 0;
    ui32_t channelFormat = 0;  // the channel configuration of a SMPTE sound track
    // The sound is clip-wrapped (one element holds the track's samples), as
    // its essence container label says.
    bool clipWrapped = false;
};

using Bytes = std::vector<byte_t>;

// Where an essence element of a track file lies: the value's offset and
// length, and whether it is an encrypted triplet.
struct ElementPlace {
    ui64_t offset;
    ui64_t length;
    bool triplet;
};

class Writer {
public:
    ~Writer();
    Result_t Open(const std::string& filename, const WriterInfo& info, const EssenceInfo& essence,
                  ui32_t headerSize, const TimecodeInfo* timecode);
    // One essence element; with an encryption context it is written as an
    // encrypted triplet (the first plaintextOffset bytes in the clear), with
    // an HMAC context as well it carries an integrity value.
    Result_t Write(const byte_t* data, ui32_t size, ui32_t plaintextOffset = 0, AESEncContext* enc = nullptr,
                   HMACContext* hmac = nullptr);
    Result_t Finalize();
    bool IsOpen() const { return mFile != nullptr; }
    ui32_t FramesWritten() const { return mFrames; }
    // The coded-picture facts of the next MPEG-2 element for its index entry:
    // picture type (1 I, 2 P, 3 B), GOP start, temporal reference.
    void NextPictureFacts(int type, bool gopStart, int temporalReference);
    // The essence facts written by the final header (resource lists grow
    // while writing).
    EssenceInfo& Essence() { return mEssence; }

private:
    Result_t WriteHeader(bool final);
    void Close();

    // Through the media I/O layer (its buffered form); null while closed.
    std::unique_ptr<qemos::BufferedFile> mFile;
    std::string mName;
    WriterInfo mInfo;
    EssenceInfo mEssence;
    TimecodeInfo mTimecode;
    ui32_t mHeaderSize = 0;
    ui32_t mFrames = 0;
    ui64_t mFooterOffset = 0;
    ui64_t mEssenceStart = 0;  // file offset of the first essence byte
    bool mHasIndex = false;
    struct IndexEntry {
        ui64_t offset;
        int type;  // picture type; 0 for other essence
        bool gopStart;
        int temporalReference;
    };
    std::vector<IndexEntry> mIndex;
    IndexEntry mNextFacts{0, 0, false, 0};
    Bytes IndexSegments() const;
    byte_t mIds[16][16] = {};
    byte_t mPackageIds[2][16] = {};
};

class Reader {
public:
    ~Reader();
    Result_t Open(const std::string& filename);
    void Close();
    bool IsOpen() const { return mFile != nullptr; }
    // Element n of the essence track. An encrypted triplet is decrypted with
    // a context (else its encrypted source is delivered) and checked with an
    // HMAC context: RESULT_HMACFAIL then still leaves the frame read.
    Result_t ReadFrame(ui32_t frameNumber, FrameBuffer& frame, AESDecContext* dec = nullptr,
                       HMACContext* hmac = nullptr) const;
    ui32_t FrameCount() const { return static_cast<ui32_t>(mFrames.size()); }
    ui32_t FrameLength(ui32_t n) const { return n < mFrames.size() ? static_cast<ui32_t>(mFrames[n].length) : 0; }
    bool FrameEncrypted(ui32_t n) const { return n < mFrames.size() && mFrames[n].triplet; }
    // size bytes of element n from offset on (a part of a clip-wrapped
    // element); encrypted elements are not read in parts.
    Result_t ReadPart(ui32_t n, ui64_t offset, ui32_t size, FrameBuffer& frame) const;
    // The writer's identification, and the timecode component, for the
    // readers' calls of those names; function names the caller in the trace.
    Result_t FillWriterInfo(WriterInfo& out, const char* function) const;
    Result_t ReadTimecode(TimecodeInfo& out, const char* function) const;

    EssenceInfo essence;
    WriterInfo info;
    TimecodeInfo timecode;
    bool hasTimecode = false;
    bool encrypted = false;  // the essence is encrypted triplets

private:
    using Frame = ElementPlace;
    Result_t ReadTriplet(ui32_t frameNumber, const Frame& f, FrameBuffer& frame, AESDecContext* dec,
                         HMACContext* hmac) const;
    // Through the media I/O layer (its buffered form); null while closed.
    std::unique_ptr<qemos::BufferedFile> mFile;
    std::vector<Frame> mFrames;
};

}  // namespace Track
}  // namespace ASDCP
