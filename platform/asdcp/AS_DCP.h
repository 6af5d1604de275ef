// Digital-cinema track files: one essence track per MXF file, each edit
// unit one frame-wrapped KLV element. The interface follows the AS-DCP
// library's: essence-type detection, per-essence readers and writers,
// frame buffers, descriptors and writer-info records. Results are
// Result_t values, negative on failure; every failure is traced with its
// reason (QemCore::Log, module "asdcp").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define ASDCP_SUCCESS(v) ((v) >= 0)
#define ASDCP_FAILURE(v) ((v) < 0)

namespace ASDCP {

using byte_t = std::uint8_t;
using ui32_t = std::uint32_t;
using ui64_t = std::uint64_t;

using Result_t = int;
constexpr Result_t RESULT_OK = 0;
constexpr Result_t RESULT_FALSE = 1;
constexpr Result_t RESULT_FAIL = -1;
constexpr Result_t RESULT_PTR = -2;
constexpr Result_t RESULT_PARAM = -5;
constexpr Result_t RESULT_SMALLBUF = -7;
constexpr Result_t RESULT_INIT = -8;
constexpr Result_t RESULT_FILEOPEN = -11;
constexpr Result_t RESULT_READFAIL = -13;
constexpr Result_t RESULT_WRITEFAIL = -14;
constexpr Result_t RESULT_STATE = -15;
constexpr Result_t RESULT_ENDOFFILE = -16;
constexpr Result_t RESULT_FORMAT = -18;
constexpr Result_t RESULT_RANGE = -19;
constexpr Result_t RESULT_NOTIMPL = -20;
constexpr Result_t RESULT_RAW_FORMAT = -21;
constexpr Result_t RESULT_CRYPT_CTX = -32;  // an encrypted frame needs a context the caller did not give
constexpr Result_t RESULT_CHECKFAIL = -34;  // the check value did not decrypt: wrong key
constexpr Result_t RESULT_HMACFAIL = -35;   // the integrity value does not match the frame

// The version string written into every track file.
const char* Version();

enum EssenceType_t {
    ESS_UNKNOWN = 0,
    ESS_MPEG2_VES = 1,
    ESS_JPEG_2000 = 2,
    ESS_PCM_24b_48k = 3,
    ESS_PCM_24b_96k = 4,
    ESS_TIMED_TEXT = 5,
    ESS_JPEG_2000_S = 6,
    ESS_DCDATA_UNKNOWN = 7,
    ESS_DCDATA_DOLBY_ATMOS = 8,
};

// Interop (1), SMPTE (2) and the generic OP1a files (3) that this layer
// writes on request.
enum MXFVersion_t { LS_MXF_UNKNOWN = 0, LS_MXF_INTEROP = 1, LS_MXF_SMPTE = 2, LS_MXF_OP1A = 3 };

// The essence kind of a track file from its header metadata.
Result_t EssenceType(const std::string& filename, EssenceType_t& type);

struct Rational {
    int32_t Numerator = 0;
    int32_t Denominator = 0;
    Rational() = default;
    Rational(int32_t n, int32_t d) : Numerator(n), Denominator(d) {}
    double Quotient() const { return Denominator ? double(Numerator) / Denominator : 0.0; }
    bool operator==(const Rational& o) const { return Numerator == o.Numerator && Denominator == o.Denominator; }
};

constexpr ui32_t UUIDlen = 16;

struct WriterInfo {
    byte_t ProductUUID[UUIDlen] = {};
    byte_t AssetUUID[UUIDlen] = {};
    byte_t ContextID[UUIDlen] = {};
    byte_t CryptographicKeyID[UUIDlen] = {};
    bool EncryptedEssence = false;
    bool UsesHMAC = false;
    std::string ProductVersion;
    std::string CompanyName;
    std::string ProductName;
    MXFVersion_t LabelSetType = LS_MXF_SMPTE;
    WriterInfo();
};

// The timecode component of a track file: start as a frame count, the
// rounded timecode base and the drop-frame flag.
struct TimecodeInfo {
    ui64_t StartTimecode = 0;
    ui32_t RoundedTimecodeBase = 0;
    bool DropFrame = false;
};

// A buffer of one frame: owned (Capacity) or wrapping the caller's memory
// (SetData). Size is the bytes held.
class FrameBuffer {
public:
    FrameBuffer() = default;
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;
    Result_t Capacity(ui32_t capacity);
    Result_t SetData(byte_t* data, ui32_t capacity);
    byte_t* Data() { return mData; }
    const byte_t* RoData() const { return mData; }
    ui32_t Capacity() const { return mCapacity; }
    ui32_t Size() const { return mSize; }
    Result_t Size(ui32_t size);
    ui32_t FrameNumber() const { return mFrameNumber; }
    void FrameNumber(ui32_t n) { mFrameNumber = n; }
    // Source length and plaintext offset of an encrypted frame; 0 for a
    // plain one.
    ui32_t SourceLength() const { return mSourceLength; }
    ui32_t PlaintextOffset() const { return mPlaintextOffset; }
    void SourceLength(ui32_t n) { mSourceLength = n; }
    // Bytes at the start of the frame that an encrypting writer leaves in
    // the clear.
    void PlaintextOffset(ui32_t n) { mPlaintextOffset = n; }

private:
    std::vector<byte_t> mOwned;
    byte_t* mData = nullptr;
    ui32_t mCapacity = 0;
    ui32_t mSize = 0;
    ui32_t mFrameNumber = 0;
    ui32_t mSourceLength = 0;
    ui32_t mPlaintextOffset = 0;
};

// Encryption and integrity of essence (OpenSSL EVP): AES-128 in CBC mode
// and HMAC-SHA1 integrity values. Keys are kept only inside the contexts,
// wiped when they go, and never traced.
constexpr ui32_t KeyLen = 16;
constexpr ui32_t CBC_BLOCK_SIZE = 16;
constexpr ui32_t HMAC_SIZE = 20;

// CBC encryption; the IV chains from one EncryptBlock call to the next.
class AESEncContext {
public:
    AESEncContext();
    ~AESEncContext();
    AESEncContext(const AESEncContext&) = delete;
    AESEncContext& operator=(const AESEncContext&) = delete;
    Result_t InitKey(const byte_t* key);
    Result_t SetIVec(const byte_t* iv);
    Result_t GetIVec(byte_t* iv) const;
    // length: a multiple of the block size.
    Result_t EncryptBlock(const byte_t* plain, byte_t* cipher, ui32_t length);

private:
    struct h__Context;
    std::unique_ptr<h__Context> mContext;
};

class AESDecContext {
public:
    AESDecContext();
    ~AESDecContext();
    AESDecContext(const AESDecContext&) = delete;
    AESDecContext& operator=(const AESDecContext&) = delete;
    Result_t InitKey(const byte_t* key);
    Result_t SetIVec(const byte_t* iv);
    Result_t DecryptBlock(const byte_t* cipher, byte_t* plain, ui32_t length);

private:
    struct h__Context;
    std::unique_ptr<h__Context> mContext;
};

// HMAC-SHA1 over a frame's encrypted triplet; its key is derived from the
// content key, differently for Interop and SMPTE label sets.
class HMACContext {
public:
    HMACContext();
    ~HMACContext();
    HMACContext(const HMACContext&) = delete;
    HMACContext& operator=(const HMACContext&) = delete;
    Result_t InitKey(const byte_t* key, MXFVersion_t labelSet);
    void Reset();
    Result_t Update(const byte_t* data, ui32_t length);
    Result_t Finalize();
    Result_t GetHMACValue(byte_t* value) const;
    Result_t TestHMACValue(const byte_t* value) const;

private:
    struct h__Context;
    std::unique_ptr<h__Context> mContext;
};

namespace JP2K {

constexpr ui32_t MaxComponents = 3;

struct ImageComponent_t {
    byte_t Ssize = 0;  // bit depth - 1, top bit set for signed samples
    byte_t XRsize = 0;
    byte_t YRsize = 0;
};

struct PictureDescriptor {
    Rational EditRate;
    ui32_t ContainerDuration = 0;
    Rational SampleRate;
    ui32_t StoredWidth = 0;
    ui32_t StoredHeight = 0;
    Rational AspectRatio;
    ui32_t Rsize = 0;
    ui32_t Xsize = 0;
    ui32_t Ysize = 0;
    ui32_t Csize = 0;
    ImageComponent_t ImageComponents[MaxComponents];
    // Reference levels of the RGBA descriptor; -1 when the file has none.
    int32_t ComponentMaxRef = -1;
    int32_t ComponentMinRef = -1;
    // The coding style (COD) and quantization default (QCD) segments of the
    // codestreams, without their marker and length.
    byte_t CodingStyleDefault[42] = {};
    ui32_t CodingStyleLength = 0;
    byte_t QuantizationDefault[258] = {};
    ui32_t QuantizationLength = 0;
};

// One marker of a codestream: its code (0xFF4F ...), and for a marker
// segment its data after the length field.
struct Marker {
    std::uint16_t m_Type = 0;
    bool m_IsSegment = false;
    ui32_t m_DataSize = 0;
    const byte_t* m_Data = nullptr;
};

// The marker at *data, moving *data past it; RESULT_RAW_FORMAT when the bytes
// hold no marker there or its segment runs past end.
Result_t GetNextMarker(const byte_t** data, const byte_t* end, Marker& marker);

// Reads the image and tile size (SIZ) marker segment of a codestream (bare,
// or in the codestream box of a JP2 file) into the size fields of a
// descriptor.
Result_t ParseCodestreamHeader(const byte_t* data, ui32_t size, PictureDescriptor& pdesc);

class MXFWriter {
public:
    MXFWriter();
    ~MXFWriter();
    MXFWriter(const MXFWriter&) = delete;
    MXFWriter& operator=(const MXFWriter&) = delete;
    Result_t OpenWrite(const std::string& filename, const WriterInfo& info, const PictureDescriptor& pdesc,
                       ui32_t headerSize = 16384, const TimecodeInfo* timecode = nullptr);
    Result_t WriteFrame(const FrameBuffer& frame, AESEncContext* enc = nullptr, HMACContext* hmac = nullptr);
    Result_t Finalize();

private:
    struct h__Writer;
    std::unique_ptr<h__Writer> mWriter;
};

class MXFReader {
public:
    MXFReader();
    ~MXFReader();
    MXFReader(const MXFReader&) = delete;
    MXFReader& operator=(const MXFReader&) = delete;
    Result_t OpenRead(const std::string& filename);
    Result_t Close();
    Result_t FillPictureDescriptor(PictureDescriptor& pdesc) const;
    Result_t FillWriterInfo(WriterInfo& info) const;
    Result_t ReadTimecode(TimecodeInfo& tc) const;
    Result_t ReadFrame(ui32_t frameNumber, FrameBuffer& frame, AESDecContext* dec = nullptr,
                       HMACContext* hmac = nullptr) const;

private:
    struct h__Reader;
    std::unique_ptr<h__Reader> mReader;
};

enum StereoscopicPhase_t { SP_LEFT = 0, SP_RIGHT = 1 };

// Stereoscopic track files: each edit unit holds the left and then the
// right eye's codestream; the descriptor's SampleRate is twice the edit rate.
class MXFSWriter {
public:
    MXFSWriter();
    ~MXFSWriter();
    MXFSWriter(const MXFSWriter&) = delete;
    MXFSWriter& operator=(const MXFSWriter&) = delete;
    Result_t OpenWrite(const std::string& filename, const WriterInfo& info, const PictureDescriptor& pdesc,
                       ui32_t headerSize = 16384, const TimecodeInfo* timecode = nullptr);
    // The eyes must alternate, left first.
    Result_t WriteFrame(const FrameBuffer& frame, StereoscopicPhase_t phase, AESEncContext* enc = nullptr,
                        HMACContext* hmac = nullptr);
    Result_t Finalize();

private:
    struct h__Writer;
    std::unique_ptr<h__Writer> mWriter;
};

class MXFSReader {
public:
    MXFSReader();
    ~MXFSReader();
    MXFSReader(const MXFSReader&) = delete;
    MXFSReader& operator=(const MXFSReader&) = delete;
    Result_t OpenRead(const std::string& filename);
    Result_t Close();
    Result_t FillPictureDescriptor(PictureDescriptor& pdesc) const;
    Result_t FillWriterInfo(WriterInfo& info) const;
    Result_t ReadTimecode(TimecodeInfo& tc) const;
    Result_t ReadFrame(ui32_t frameNumber, StereoscopicPhase_t phase, FrameBuffer& frame,
                       AESDecContext* dec = nullptr, HMACContext* hmac = nullptr) const;

private:
    struct h__Reader;
    std::unique_ptr<h__Reader> mReader;
};

}  // namespace JP2K

namespace PCM {

struct AudioDescriptor {
    Rational EditRate;
    Rational AudioSamplingRate;
    ui32_t Locked = 0;
    ui32_t ChannelCount = 0;
    ui32_t QuantizationBits = 0;
    ui32_t BlockAlign = 0;
    ui32_t AvgBps = 0;
    ui32_t LinkedTrackID = 0;
    ui32_t ContainerDuration = 0;
    ui32_t ChannelFormat = 0;
};

// Bytes of the largest edit unit: bits / 8 x channels x ceil(rate / edit rate).
ui32_t CalcFrameBufferSize(const AudioDescriptor& adesc);
// Samples in edit unit `frame` (counted from 0) so that the edit units add up
// exactly: at 48 kHz and 30000/1001 they run 1602, 1601, 1602, 1601, 1602.
ui32_t CalcSamplesPerFrame(const AudioDescriptor& adesc, ui64_t frame = 0);

class MXFWriter {
public:
    MXFWriter();
    ~MXFWriter();
    MXFWriter(const MXFWriter&) = delete;
    MXFWriter& operator=(const MXFWriter&) = delete;
    Result_t OpenWrite(const std::string& filename, const WriterInfo& info, const AudioDescriptor& adesc,
                       ui32_t headerSize = 16384, const TimecodeInfo* timecode = nullptr);
    Result_t WriteFrame(const FrameBuffer& frame, AESEncContext* enc = nullptr, HMACContext* hmac = nullptr);
    Result_t Finalize();

private:
    struct h__Writer;
    std::unique_ptr<h__Writer> mWriter;
};

class MXFReader {
public:
    MXFReader();
    ~MXFReader();
    MXFReader(const MXFReader&) = delete;
    MXFReader& operator=(const MXFReader&) = delete;
    Result_t OpenRead(const std::string& filename);
    Result_t Close();
    Result_t FillAudioDescriptor(AudioDescriptor& adesc) const;
    Result_t FillWriterInfo(WriterInfo& info) const;
    Result_t ReadTimecode(TimecodeInfo& tc) const;
    // The samples of edit unit frameNumber (of a clip-wrapped file: its part
    // of the one element).
    Result_t ReadFrame(ui32_t frameNumber, FrameBuffer& frame, AESDecContext* dec = nullptr,
                       HMACContext* hmac = nullptr) const;
    // The sound is clip-wrapped: one element holds every sample (OP-Atom
    // sound of the broadcast-wave or AES3 clip-wrapped container).
    bool IsClipWrapped() const;
    // count sample frames from sample frame first on, of a clip-wrapped file.
    Result_t ReadSamples(ui64_t first, ui32_t count, FrameBuffer& frame) const;

private:
    struct h__Reader;
    std::unique_ptr<h__Reader> mReader;
};

}  // namespace PCM

namespace MPEG2 {

enum FrameType_t { FRAME_U = 0, FRAME_I = 1, FRAME_P = 2, FRAME_B = 3 };

struct VideoDescriptor {
    Rational EditRate;
    ui32_t FrameRate = 0;
    Rational SampleRate;
    ui32_t FrameLayout = 0;  // 0 full frames, 1 separate fields
    ui32_t StoredWidth = 0;
    ui32_t StoredHeight = 0;
    Rational AspectRatio;
    ui32_t ComponentDepth = 0;
    ui32_t HorizontalSubsampling = 0;
    ui32_t VerticalSubsampling = 0;
    ui32_t ColorSiting = 0;
    ui32_t CodedContentType = 0;
    bool LowDelay = false;
    ui32_t BitRate = 0;
    ui32_t ProfileAndLevel = 0;
    ui32_t ContainerDuration = 0;
};

// One coded picture with what the parser found in its headers.
class FrameBuffer : public ASDCP::FrameBuffer {
public:
    FrameType_t FrameType() const { return mFrameType; }
    void FrameType(FrameType_t t) { mFrameType = t; }
    bool GOPStart() const { return mGopStart; }
    void GOPStart(bool v) { mGopStart = v; }
    bool ClosedGOP() const { return mClosedGop; }
    void ClosedGOP(bool v) { mClosedGop = v; }
    // Display position minus coding position within the GOP.
    int TemporalOffset() const { return mTemporalOffset; }
    void TemporalOffset(int v) { mTemporalOffset = v; }
    int TemporalReference() const { return mTemporalReference; }
    void TemporalReference(int v) { mTemporalReference = v; }

private:
    FrameType_t mFrameType = FRAME_U;
    bool mGopStart = false;
    bool mClosedGop = false;
    int mTemporalOffset = 0;
    int mTemporalReference = 0;
};

// The headers of one coded picture (sequence, GOP, picture and sequence
// extension); the video facts of the last sequence header seen.
class Parser {
public:
    void Reset();
    // RESULT_RAW_FORMAT when the bytes hold no picture.
    Result_t ParseFrame(FrameBuffer& frame);
    Result_t FillVideoDescriptor(VideoDescriptor& vdesc) const;

private:
    VideoDescriptor mDescriptor;
    bool mHasSequence = false;
    int mGopIndex = 0;
};

class MXFWriter {
public:
    MXFWriter();
    ~MXFWriter();
    MXFWriter(const MXFWriter&) = delete;
    MXFWriter& operator=(const MXFWriter&) = delete;
    Result_t OpenWrite(const std::string& filename, const WriterInfo& info, const VideoDescriptor& vdesc,
                       ui32_t headerSize = 16384, const TimecodeInfo* timecode = nullptr);
    Result_t WriteFrame(const FrameBuffer& frame, AESEncContext* enc = nullptr, HMACContext* hmac = nullptr);
    Result_t Finalize();

private:
    struct h__Writer;
    std::unique_ptr<h__Writer> mWriter;
};

class MXFReader {
public:
    MXFReader();
    ~MXFReader();
    MXFReader(const MXFReader&) = delete;
    MXFReader& operator=(const MXFReader&) = delete;
    Result_t OpenRead(const std::string& filename);
    Result_t Close();
    Result_t FillVideoDescriptor(VideoDescriptor& vdesc) const;
    Result_t FillWriterInfo(WriterInfo& info) const;
    Result_t ReadTimecode(TimecodeInfo& tc) const;
    // With the picture facts of its headers when it is not encrypted.
    Result_t ReadFrame(ui32_t frameNumber, FrameBuffer& frame, AESDecContext* dec = nullptr,
                       HMACContext* hmac = nullptr) const;

private:
    struct h__Reader;
    std::unique_ptr<h__Reader> mReader;
};

}  // namespace MPEG2

namespace TimedText {

enum MIMEType_t { MT_BIN = 0, MT_PNG = 1, MT_OPENTYPE = 2 };

struct TimedTextResourceDescriptor {
    byte_t ResourceID[UUIDlen] = {};
    MIMEType_t Type = MT_BIN;
};

struct TimedTextDescriptor {
    Rational EditRate;
    ui32_t ContainerDuration = 0;
    byte_t AssetID[UUIDlen] = {};
    std::string NamespaceName;
    std::string EncodingName = "UTF-8";
    std::vector<TimedTextResourceDescriptor> ResourceList;
};

// A subtitle document: Interop "DCSubtitle" or SMPTE "SubtitleReel". The
// parser finds its asset id, edit rate, duration (the latest TimeOut) and
// the resources it names by "urn:uuid:" (images as PNG, fonts as OpenType).
// No DTD or outside entity is loaded.
class DCSubtitleParser {
public:
    DCSubtitleParser();
    ~DCSubtitleParser();
    DCSubtitleParser(const DCSubtitleParser&) = delete;
    DCSubtitleParser& operator=(const DCSubtitleParser&) = delete;
    Result_t OpenRead(const std::string& document);
    Result_t FillTimedTextDescriptor(TimedTextDescriptor& tdesc) const;
    Result_t ReadTimedTextResource(std::string& document) const;

private:
    struct h__Parser;
    std::unique_ptr<h__Parser> mParser;
};

// Timed-text track files: the document is the first essence element, the
// ancillary resources follow in the order of the descriptor's resource list.
class MXFWriter {
public:
    MXFWriter();
    ~MXFWriter();
    MXFWriter(const MXFWriter&) = delete;
    MXFWriter& operator=(const MXFWriter&) = delete;
    Result_t OpenWrite(const std::string& filename, const WriterInfo& info, const TimedTextDescriptor& tdesc,
                       ui32_t headerSize = 16384);
    // The document comes first, once.
    Result_t WriteTimedTextResource(const std::string& document, AESEncContext* enc = nullptr,
                                    HMACContext* hmac = nullptr);
    Result_t WriteAncillaryResource(const FrameBuffer& resource, const byte_t* resourceId, MIMEType_t type,
                                    AESEncContext* enc = nullptr, HMACContext* hmac = nullptr);
    Result_t Finalize();

private:
    struct h__Writer;
    std::unique_ptr<h__Writer> mWriter;
};

class MXFReader {
public:
    MXFReader();
    ~MXFReader();
    MXFReader(const MXFReader&) = delete;
    MXFReader& operator=(const MXFReader&) = delete;
    Result_t OpenRead(const std::string& filename);
    Result_t Close();
    Result_t FillTimedTextDescriptor(TimedTextDescriptor& tdesc) const;
    Result_t FillWriterInfo(WriterInfo& info) const;
    Result_t ReadTimedTextResource(std::string& document, AESDecContext* dec = nullptr,
                                   HMACContext* hmac = nullptr) const;
    Result_t ReadAncillaryResource(const byte_t* resourceId, FrameBuffer& frame, AESDecContext* dec = nullptr,
                                   HMACContext* hmac = nullptr) const;

private:
    struct h__Reader;
    std::unique_ptr<h__Reader> mReader;
};

}  // namespace TimedText

namespace ATMOS {

struct AtmosDescriptor {
    Rational EditRate;
    ui32_t ContainerDuration = 0;
    byte_t AssetID[UUIDlen] = {};
    byte_t DataEssenceCoding[UUIDlen] = {};
    ui32_t FirstFrame = 0;
    std::uint16_t MaxChannelCount = 0;
    std::uint16_t MaxObjectCount = 0;
    byte_t AtmosID[UUIDlen] = {};
    std::uint8_t AtmosVersion = 0;
};

// Dolby Atmos track files: each edit unit one Atmos frame, stored as given.
class MXFWriter {
public:
    MXFWriter();
    ~MXFWriter();
    MXFWriter(const MXFWriter&) = delete;
    MXFWriter& operator=(const MXFWriter&) = delete;
    Result_t OpenWrite(const std::string& filename, const WriterInfo& info, const AtmosDescriptor& adesc,
                       ui32_t headerSize = 16384, const TimecodeInfo* timecode = nullptr);
    Result_t WriteFrame(const FrameBuffer& frame, AESEncContext* enc = nullptr, HMACContext* hmac = nullptr);
    Result_t Finalize();

private:
    struct h__Writer;
    std::unique_ptr<h__Writer> mWriter;
};

class MXFReader {
public:
    MXFReader();
    ~MXFReader();
    MXFReader(const MXFReader&) = delete;
    MXFReader& operator=(const MXFReader&) = delete;
    Result_t OpenRead(const std::string& filename);
    Result_t Close();
    Result_t FillAtmosDescriptor(AtmosDescriptor& adesc) const;
    Result_t FillWriterInfo(WriterInfo& info) const;
    Result_t ReadTimecode(TimecodeInfo& tc) const;
    Result_t ReadFrame(ui32_t frameNumber, FrameBuffer& frame, AESDecContext* dec = nullptr,
                       HMACContext* hmac = nullptr) const;

private:
    struct h__Reader;
    std::unique_ptr<h__Reader> mReader;
};

}  // namespace ATMOS

}  // namespace ASDCP

// Hexadecimal text, UUIDs and random bytes.
namespace Kumu {

// Two hexadecimal digits per byte from the start of str, stopping at the
// first other character or when buf is full; *count is the bytes filled.
// Fails on an odd number of digits.
int hex2bin(const char* str, ASDCP::byte_t* buf, ASDCP::ui32_t bufLength, ASDCP::ui32_t* count);
// Lower-case digits of buf into str (2 x length + 1 bytes); null when too small.
const char* bin2hex(const ASDCP::byte_t* buf, ASDCP::ui32_t length, char* str, ASDCP::ui32_t strLength);

// Random bytes from the system's cryptographic generator.
class FortunaRNG {
public:
    const ASDCP::byte_t* FillRandom(ASDCP::byte_t* buf, ASDCP::ui32_t length);
};

// A random (version 4) UUID.
void GenRandomUUID(ASDCP::byte_t* uuid);

}  // namespace Kumu
