#include "platform/asdcp/TrackFile.h"

#include "platform/asdcp/AsdcpLog.h"
#include "platform/qemlog/QemLog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <random>
#include <set>

namespace ASDCP {
namespace Track {

void Trace(const char* function, const std::string& text)
{
    QemCore::Log(QemCore::LogDebug, 0, ASDCP_LOG_MODULE, text.c_str(), "platform/asdcp", 0, function);
}

namespace {

using UL = std::array<byte_t, 16>;

constexpr byte_t kPrefix[4] = {0x06, 0x0e, 0x2b, 0x34};

UL MakeUL(std::initializer_list<int> b)
{
    UL u{};
    int i = 0;
    for (int v : b)
        u[i++] = static_cast<byte_t>(v);
    return u;
}

UL SetKey(byte_t kind) { return MakeUL({6, 0x0e, 0x2b, 0x34, 2, 0x53, 1, 1, 0x0d, 1, 1, 1, 1, 1, kind, 0}); }

// Sets of the header metadata, by the 15th byte of their key.
constexpr byte_t kPreface = 0x2f, kIdentification = 0x30, kContentStorage = 0x18, kContainerData = 0x23,
                 kMaterialPackage = 0x36, kSourcePackage = 0x37, kTrack = 0x3b, kSequence = 0x0f, kSourceClip = 0x11,
                 kTimecode = 0x14, kRgba = 0x29, kCdci = 0x28, kWave = 0x48, kAes3 = 0x47, kMpeg2Video = 0x51,
                 kStereoscopic = 0x63, kTimedText = 0x64, kTimedTextResource = 0x65, kJp2kSub = 0x5a, kDcData = 0x66,
                 kAtmosSub = 0x67;
// The cryptographic context has a key of its own; the reader files it
// under this kind.
constexpr byte_t kCryptoContext = 0xc0;

const UL kOpAtomSmpte = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 2, 0x0d, 1, 2, 1, 0x10, 0, 0, 0});
const UL kOpAtomInterop = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 1, 0x0d, 1, 2, 1, 0x10, 0, 0, 0});
const UL kOp1a = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 1, 0x0d, 1, 2, 1, 1, 1, 9, 0});
const UL kJp2kContainer = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 7, 0x0d, 1, 3, 1, 2, 0x0c, 1, 0});
const UL kWaveContainer = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 1, 0x0d, 1, 3, 1, 2, 6, 1, 0});
const UL kJp2kCoding = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 9, 4, 1, 2, 2, 3, 1, 1, 3});
const UL kPictureDef = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 1, 1, 3, 2, 2, 1, 0, 0, 0});
const UL kSoundDef = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 1, 1, 3, 2, 2, 2, 0, 0, 0});
const UL kTimecodeDef = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 1, 1, 3, 2, 1, 1, 0, 0, 0});
const UL kFill = MakeUL({6, 0x0e, 0x2b, 0x34, 1, 1, 1, 2, 3, 1, 2, 0x10, 1, 0, 0, 0});
const UL kPrimer = MakeUL({6, 0x0e, 0x2b, 0x34, 2, 5, 1, 1, 0x0d, 1, 2, 1, 1, 5, 1, 0});
const UL kIndexSegment = MakeUL({6, 0x0e, 0x2b, 0x34, 2, 0x53, 1, 1, 0x0d, 1, 2, 1, 1, 0x10, 1, 0});
constexpr ui32_t kIndexSid = 129;
const UL kRip = MakeUL({6, 0x0e, 0x2b, 0x34, 2, 5, 1, 1, 0x0d, 1, 2, 1, 1, 0x11, 1, 0});
const UL kMpeg2Container = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 2, 0x0d, 1, 3, 1, 2, 4, 0x60, 1});
const UL kMpeg2Coding = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 3, 4, 1, 2, 2, 1, 1, 0x11, 0});
const UL kMpeg2Element = MakeUL({6, 0x0e, 0x2b, 0x34, 1, 2, 1, 1, 0x0d, 1, 3, 1, 0x15, 1, 5, 1});
const UL kTimedTextContainer = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 0x0a, 0x0d, 1, 3, 1, 2, 0x13, 1, 1});
const UL kDataContainer = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 0x0a, 0x0d, 1, 3, 1, 2, 0x1b, 1, 0});
const UL kDataDef = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 1, 1, 3, 2, 2, 3, 0, 0, 0});
const UL kTimedTextElement = MakeUL({6, 0x0e, 0x2b, 0x34, 1, 2, 1, 1, 0x0d, 1, 3, 1, 0x17, 1, 0x0b, 1});
const UL kDataElement = MakeUL({6, 0x0e, 0x2b, 0x34, 1, 2, 1, 1, 0x0d, 1, 3, 1, 0x17, 1, 0x0d, 1});
const UL kPictureElement = MakeUL({6, 0x0e, 0x2b, 0x34, 1, 2, 1, 1, 0x0d, 1, 3, 1, 0x15, 1, 8, 1});
const UL kSoundElement = MakeUL({6, 0x0e, 0x2b, 0x34, 1, 2, 1, 1, 0x0d, 1, 3, 1, 0x16, 1, 1, 1});
const UL kCryptoContextKey = MakeUL({6, 0x0e, 0x2b, 0x34, 2, 0x53, 1, 1, 0x0d, 1, 4, 1, 2, 2, 0, 0});
const UL kEncryptedContainer = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 7, 0x0d, 1, 3, 1, 2, 0x0b, 1, 0});
// The generic container's label for more than one wrapping.
const UL kMultipleWrappings = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 3, 0x0d, 1, 3, 1, 2, 0x7f, 1, 0});
const UL kTripletKey = MakeUL({6, 0x0e, 0x2b, 0x34, 2, 4, 1, 7, 0x0d, 1, 3, 1, 2, 0x7e, 1, 0});
const UL kAes128Cbc = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 7, 2, 9, 2, 1, 1, 0, 0, 0});
const UL kHmacSha1 = MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 7, 2, 9, 2, 2, 1, 0, 0, 0});
// The check value of an encrypted source: its first cipher block.
const byte_t kCheckValue[16] = {'C', 'H', 'U', 'K', 'C', 'H', 'U', 'K', 'C', 'H', 'U', 'K', 'C', 'H', 'U', 'K'};
const byte_t kUmidHead[16] = {6, 0x0a, 0x2b, 0x34, 1, 1, 1, 5, 1, 1, 0x0d, 0x20, 0x13, 0, 0, 0};

// The items of the header metadata: the local tag written for each and its
// registered label (SMPTE ST 377-1 and RP 210; the JPEG 2000 sub-descriptor
// of ST 422, the timed-text sets of ST 429-5, the cryptographic context of
// ST 429-6). Tags from 0x8000 on are dynamic: the primer pack of the header
// names their labels, as it does for the static ones. Labels are kept from
// their 5th byte on; the version byte (8th) is the register's.
struct ItemLabel {
    ui32_t tag;
    byte_t label[12];
};

const ItemLabel kItemLabels[] = {
    {0x3c0a, {1, 1, 1, 1, 1, 1, 0x15, 0x02, 0, 0, 0, 0}},           // InstanceUID
    {0x3b02, {1, 1, 1, 2, 7, 2, 1, 0x10, 2, 4, 0, 0}},              // LastModifiedDate
    {0x3b05, {1, 1, 1, 2, 3, 1, 2, 1, 5, 0, 0, 0}},                 // Version
    {0x3b03, {1, 1, 1, 2, 6, 1, 1, 4, 2, 1, 0, 0}},                 // ContentStorage
    {0x3b09, {1, 1, 1, 5, 1, 2, 2, 3, 0, 0, 0, 0}},                 // OperationalPattern
    {0x3b0a, {1, 1, 1, 5, 1, 2, 2, 0x10, 2, 1, 0, 0}},              // EssenceContainers
    {0x3b0b, {1, 1, 1, 5, 1, 2, 2, 0x10, 2, 2, 0, 0}},              // DMSchemes
    {0x3b06, {1, 1, 1, 2, 6, 1, 1, 4, 6, 4, 0, 0}},                 // Identifications
    {0x3c09, {1, 1, 1, 2, 5, 0x20, 7, 1, 1, 0, 0, 0}},              // ThisGenerationUID
    {0x3c01, {1, 1, 1, 2, 5, 0x20, 7, 1, 2, 1, 0, 0}},              // CompanyName
    {0x3c02, {1, 1, 1, 2, 5, 0x20, 7, 1, 3, 1, 0, 0}},              // ProductName
    {0x3c04, {1, 1, 1, 2, 5, 0x20, 7, 1, 5, 1, 0, 0}},              // VersionString
    {0x3c05, {1, 1, 1, 2, 5, 0x20, 7, 1, 7, 0, 0, 0}},              // ProductUID
    {0x3c06, {1, 1, 1, 2, 7, 2, 1, 0x10, 2, 3, 0, 0}},              // ModificationDate
    {0x1901, {1, 1, 1, 2, 6, 1, 1, 4, 5, 1, 0, 0}},                 // Packages
    {0x1902, {1, 1, 1, 2, 6, 1, 1, 4, 5, 2, 0, 0}},                 // EssenceContainerData
    {0x2701, {1, 1, 1, 2, 6, 1, 1, 6, 1, 0, 0, 0}},                 // LinkedPackageUID
    {0x3f06, {1, 1, 1, 4, 1, 3, 4, 5, 0, 0, 0, 0}},                 // IndexSID
    {0x3f07, {1, 1, 1, 4, 1, 3, 4, 4, 0, 0, 0, 0}},                 // BodySID, EssenceStreamID
    {0x4401, {1, 1, 1, 1, 1, 1, 0x15, 0x10, 0, 0, 0, 0}},           // PackageUID
    {0x4405, {1, 1, 1, 2, 7, 2, 1, 0x10, 1, 3, 0, 0}},              // PackageCreationDate
    {0x4404, {1, 1, 1, 2, 7, 2, 1, 0x10, 2, 5, 0, 0}},              // PackageModifiedDate
    {0x4403, {1, 1, 1, 2, 6, 1, 1, 4, 6, 5, 0, 0}},                 // Tracks
    {0x4701, {1, 1, 1, 2, 6, 1, 1, 4, 2, 3, 0, 0}},                 // Descriptor
    {0x4801, {1, 1, 1, 2, 1, 7, 1, 1, 0, 0, 0, 0}},                 // TrackID
    {0x4804, {1, 1, 1, 2, 1, 4, 1, 3, 0, 0, 0, 0}},                 // TrackNumber
    {0x4b01, {1, 1, 1, 2, 5, 0x30, 4, 5, 0, 0, 0, 0}},              // EditRate
    {0x4b02, {1, 1, 1, 2, 7, 2, 1, 3, 1, 3, 0, 0}},                 // Origin
    {0x4803, {1, 1, 1, 2, 6, 1, 1, 4, 2, 4, 0, 0}},                 // Sequence
    {0x0201, {1, 1, 1, 2, 4, 7, 1, 0, 0, 0, 0, 0}},                 // DataDefinition
    {0x0202, {1, 1, 1, 2, 7, 2, 2, 1, 1, 3, 0, 0}},                 // Duration
    {0x1001, {1, 1, 1, 2, 6, 1, 1, 4, 6, 9, 0, 0}},                 // StructuralComponents
    {0x1501, {1, 1, 1, 2, 7, 2, 1, 3, 1, 5, 0, 0}},                 // StartTimecode
    {0x1502, {1, 1, 1, 2, 4, 4, 1, 1, 2, 6, 0, 0}},                 // RoundedTimecodeBase
    {0x1503, {1, 1, 1, 1, 4, 4, 1, 1, 5, 0, 0, 0}},                 // DropFrame
    {0x1201, {1, 1, 1, 2, 7, 2, 1, 3, 1, 4, 0, 0}},                 // StartPosition
    {0x1101, {1, 1, 1, 2, 6, 1, 1, 3, 1, 0, 0, 0}},                 // SourcePackageID
    {0x1102, {1, 1, 1, 2, 6, 1, 1, 3, 2, 0, 0, 0}},                 // SourceTrackID
    {0x3006, {1, 1, 1, 5, 6, 1, 1, 3, 5, 0, 0, 0}},                 // LinkedTrackID
    {0x3001, {1, 1, 1, 1, 4, 6, 1, 1, 0, 0, 0, 0}},                 // SampleRate
    {0x3002, {1, 1, 1, 1, 4, 6, 1, 2, 0, 0, 0, 0}},                 // ContainerDuration
    {0x3004, {1, 1, 1, 2, 6, 1, 1, 4, 1, 2, 0, 0}},                 // EssenceContainer
    {0x3203, {1, 1, 1, 1, 4, 1, 5, 2, 2, 0, 0, 0}},                 // StoredWidth
    {0x3202, {1, 1, 1, 1, 4, 1, 5, 2, 1, 0, 0, 0}},                 // StoredHeight
    {0x320c, {1, 1, 1, 1, 4, 1, 3, 1, 4, 0, 0, 0}},                 // FrameLayout
    {0x320e, {1, 1, 1, 1, 4, 1, 1, 1, 1, 0, 0, 0}},                 // AspectRatio
    {0x3201, {1, 1, 1, 2, 4, 1, 6, 1, 0, 0, 0, 0}},                 // PictureEssenceCoding
    {0x3301, {1, 1, 1, 2, 4, 1, 5, 3, 0x0a, 0, 0, 0}},              // ComponentDepth
    {0x3302, {1, 1, 1, 1, 4, 1, 5, 1, 5, 0, 0, 0}},                 // HorizontalSubsampling
    {0x3308, {1, 1, 1, 2, 4, 1, 5, 1, 0x10, 0, 0, 0}},              // VerticalSubsampling
    {0x3406, {1, 1, 1, 5, 4, 1, 5, 3, 0x0b, 0, 0, 0}},              // ComponentMaxRef
    {0x3407, {1, 1, 1, 5, 4, 1, 5, 3, 0x0c, 0, 0, 0}},              // ComponentMinRef
    {0x3d03, {1, 1, 1, 5, 4, 2, 3, 1, 1, 1, 0, 0}},                 // AudioSamplingRate
    {0x3d02, {1, 1, 1, 4, 4, 2, 3, 1, 4, 0, 0, 0}},                 // Locked
    {0x3d07, {1, 1, 1, 5, 4, 2, 1, 1, 4, 0, 0, 0}},                 // ChannelCount
    {0x3d01, {1, 1, 1, 4, 4, 2, 3, 3, 4, 0, 0, 0}},                 // QuantizationBits
    {0x3d0a, {1, 1, 1, 5, 4, 2, 3, 2, 1, 0, 0, 0}},                 // BlockAlign
    {0x3d09, {1, 1, 1, 5, 4, 2, 3, 3, 5, 0, 0, 0}},                 // AvgBps
    {0x3d32, {1, 1, 1, 7, 4, 2, 1, 1, 5, 0, 0, 0}},                 // ChannelAssignment
    {0x3e01, {1, 1, 1, 5, 4, 3, 3, 2, 0, 0, 0, 0}},                 // DataEssenceCoding
    {0xbf01, {1, 1, 1, 9, 6, 1, 1, 4, 6, 0x10, 0, 0}},              // SubDescriptors
    {0x8001, {1, 1, 1, 5, 4, 1, 6, 2, 1, 0x0b, 0, 0}},              // BitRate
    {0x8002, {1, 1, 1, 5, 4, 1, 6, 2, 1, 0x0a, 0, 0}},              // ProfileAndLevel
    {0x8003, {1, 1, 1, 5, 4, 1, 6, 2, 1, 0x04, 0, 0}},              // CodedContentType
    {0x8004, {1, 1, 1, 5, 4, 1, 6, 2, 1, 0x05, 0, 0}},              // LowDelay
    {0xe101, {1, 1, 1, 0x0a, 4, 1, 6, 3, 0x01, 0, 0, 0}},           // Rsize
    {0xe102, {1, 1, 1, 0x0a, 4, 1, 6, 3, 0x02, 0, 0, 0}},           // Xsize
    {0xe103, {1, 1, 1, 0x0a, 4, 1, 6, 3, 0x03, 0, 0, 0}},           // Ysize
    {0xe104, {1, 1, 1, 0x0a, 4, 1, 6, 3, 0x0a, 0, 0, 0}},           // Csize
    {0xe10b, {1, 1, 1, 0x0a, 4, 1, 6, 3, 0x0b, 0, 0, 0}},           // PictureComponentSizing
    {0xe10c, {1, 1, 1, 0x0a, 4, 1, 6, 3, 0x0c, 0, 0, 0}},           // CodingStyleDefault
    {0xe10d, {1, 1, 1, 0x0a, 4, 1, 6, 3, 0x0d, 0, 0, 0}},           // QuantizationDefault
    {0xe201, {1, 1, 1, 0x0c, 1, 1, 0x15, 0x12, 0, 0, 0, 0}},        // ResourceID
    {0xe202, {1, 1, 1, 0x0c, 4, 9, 5, 0, 0, 0, 0, 0}},              // UCSEncoding
    {0xe203, {1, 1, 1, 0x08, 1, 2, 1, 5, 1, 0, 0, 0}},              // NamespaceURI
    {0xe205, {1, 1, 1, 0x0c, 1, 1, 0x15, 0x13, 0, 0, 0, 0}},        // AncillaryResourceID
    {0xe206, {1, 1, 1, 0x07, 4, 9, 2, 1, 0, 0, 0, 0}},              // MIMEMediaType
    {0xffe0, {1, 1, 1, 9, 1, 1, 0x15, 0x11, 0, 0, 0, 0}},           // ContextID
    {0xffe1, {1, 1, 1, 9, 6, 1, 1, 2, 2, 0, 0, 0}},                 // SourceEssenceContainer
    {0xffe2, {1, 1, 1, 9, 2, 9, 3, 1, 1, 0, 0, 0}},                 // CipherAlgorithm
    {0xffe3, {1, 1, 1, 9, 2, 9, 3, 2, 1, 0, 0, 0}},                 // MICAlgorithm
    {0xffe4, {1, 1, 1, 9, 2, 9, 3, 1, 2, 0, 0, 0}},                 // CryptographicKeyID
};

// Items this layer wrote under other tags before its primer named them: the
// old tag and the one that holds the item now. The reader takes the old
// tags where the primer does not list them.
const std::pair<ui32_t, ui32_t> kFormerTags[] = {
    {0x3f01, 0xbf01}, {0x6101, 0xe101}, {0x6102, 0xe102}, {0x6103, 0xe103}, {0x6104, 0xe104},
    {0x610b, 0xe10b}, {0x610c, 0xe10c}, {0x610d, 0xe10d}, {0x6201, 0xe201}, {0x6202, 0xe202},
    {0x6203, 0xe203}, {0x6301, 0x3e01},
};

const ItemLabel* LabelOf(ui32_t tag)
{
    for (const ItemLabel& item : kItemLabels)
        if (item.tag == tag)
            return &item;
    return nullptr;
}

// The item's tag for a label named by a primer (the version byte ignored);
// 0 for a label this layer does not know.
ui32_t TagOfLabel(const byte_t* label)
{
    if (std::memcmp(label, kPrefix, 4) != 0)
        return 0;
    for (const ItemLabel& item : kItemLabels)
        if (std::memcmp(label + 4, item.label, 3) == 0 && std::memcmp(label + 8, item.label + 4, 8) == 0)
            return item.tag;
    return 0;
}

// The channel configurations of SMPTE ST 429-2 as ChannelAssignment labels:
// configurations 1 to 5, and 6 for multichannel audio labelling.
const UL kChannelConfigurations[] = {
    MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 0x0b, 4, 2, 2, 0x10, 3, 1, 1, 0}),
    MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 0x0b, 4, 2, 2, 0x10, 3, 1, 2, 0}),
    MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 0x0b, 4, 2, 2, 0x10, 3, 1, 3, 0}),
    MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 0x0b, 4, 2, 2, 0x10, 3, 1, 4, 0}),
    MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 0x0b, 4, 2, 2, 0x10, 3, 1, 5, 0}),
    MakeUL({6, 0x0e, 0x2b, 0x34, 4, 1, 1, 0x0d, 4, 2, 2, 0x10, 4, 1, 0, 0}),
};

// The MIME types of timed-text resources, by MIMEType_t.
const char* const kMimeTypes[] = {"application/octet-stream", "image/png", "application/x-font-opentype"};

UL PartitionKey(byte_t kind, byte_t status)
{
    return MakeUL({6, 0x0e, 0x2b, 0x34, 2, 5, 1, 1, 0x0d, 1, 2, 1, 1, kind, status, 0});
}

bool IsPartitionKey(const byte_t* k)
{
    return std::memcmp(k, kPrefix, 4) == 0 && k[4] == 2 && k[5] == 5 && k[8] == 0x0d && k[9] == 1 && k[10] == 2 &&
           k[11] == 1 && k[12] == 1 && k[13] >= 2 && k[13] <= 4;
}

bool IsSetKey(const byte_t* k)
{
    return std::memcmp(k, kPrefix, 4) == 0 && k[4] == 2 && k[5] == 0x53 && k[8] == 0x0d && k[9] == 1 && k[10] == 1 &&
           k[11] == 1 && k[12] == 1 && k[13] == 1;
}

// Essence elements of the generic container (also the encrypted triplet).
bool IsElementKey(const byte_t* k)
{
    return std::memcmp(k, kPrefix, 4) == 0 && k[4] == 1 && k[5] == 2 && k[8] == 0x0d && k[9] == 1 && k[10] == 3 &&
           k[11] == 1;
}

bool IsCryptoContextKey(const byte_t* k) { return std::memcmp(k, kCryptoContextKey.data(), 16) == 0; }

bool IsPrimerKey(const byte_t* k) { return std::memcmp(k, kPrimer.data(), 15) == 0; }

bool IsPicture(EssenceType_t t) { return t == ESS_JPEG_2000 || t == ESS_JPEG_2000_S || t == ESS_MPEG2_VES; }
bool IsSound(EssenceType_t t) { return t == ESS_PCM_24b_48k || t == ESS_PCM_24b_96k; }
bool IsData(EssenceType_t t) { return t == ESS_DCDATA_DOLBY_ATMOS || t == ESS_DCDATA_UNKNOWN; }

const UL& ContainerOf(EssenceType_t t)
{
    return t == ESS_MPEG2_VES ? kMpeg2Container : IsPicture(t) ? kJp2kContainer : t == ESS_TIMED_TEXT ? kTimedTextContainer : IsData(t) ? kDataContainer
                                                                                              : kWaveContainer;
}

const UL& ElementOf(EssenceType_t t)
{
    return t == ESS_MPEG2_VES ? kMpeg2Element : IsPicture(t) ? kPictureElement : t == ESS_TIMED_TEXT ? kTimedTextElement : IsData(t) ? kDataElement
                                                                                            : kSoundElement;
}

bool IsEncryptedTriplet(const byte_t* k)
{
    return std::memcmp(k, kPrefix, 4) == 0 && k[4] == 2 && k[5] == 4 && k[8] == 0x0d && k[9] == 1 && k[10] == 3 &&
           k[11] == 1 && k[12] == 2 && k[13] == 0x7e;
}

void Put(Bytes& b, ui64_t v, int size)
{
    for (int i = size - 1; i >= 0; --i)
        b.push_back(static_cast<byte_t>(v >> (8 * i)));
}

void Put(Bytes& b, const byte_t* data, std::size_t n) { b.insert(b.end(), data, data + n); }

ui64_t Get(const byte_t* p, int size)
{
    ui64_t v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

Bytes Utf16(const std::string& s)
{
    Bytes b;
    for (unsigned char c : s) {
        b.push_back(0);
        b.push_back(c < 0x80 ? c : '?');
    }
    return b;
}

std::string FromUtf16(const Bytes& b)
{
    std::string s;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        const unsigned v = (b[i] << 8) | b[i + 1];
        if (v == 0)
            break;
        s.push_back(v < 0x80 ? static_cast<char>(v) : '?');
    }
    return s;
}

// A local set being built: tag, 2-byte length, value.
class SetBuilder {
public:
    SetBuilder(byte_t kind, const byte_t* id) : mKey(SetKey(kind)) { Add(0x3c0a, id, 16); }
    SetBuilder(const UL& key, const byte_t* id) : mKey(key) { Add(0x3c0a, id, 16); }
    void Add(ui32_t tag, const byte_t* data, std::size_t n)
    {
        mTags.push_back(tag);
        Put(mValue, tag, 2);
        Put(mValue, n, 2);
        Put(mValue, data, n);
    }
    void Add(ui32_t tag, const Bytes& b) { Add(tag, b.data(), b.size()); }
    void Int(ui32_t tag, ui64_t v, int size)
    {
        Bytes b;
        Put(b, v, size);
        Add(tag, b);
    }
    void Ul(ui32_t tag, const UL& u) { Add(tag, u.data(), 16); }
    void Rat(ui32_t tag, const Rational& r)
    {
        Bytes b;
        Put(b, static_cast<ui32_t>(r.Numerator), 4);
        Put(b, static_cast<ui32_t>(r.Denominator), 4);
        Add(tag, b);
    }
    // A batch of 16-byte items (strong references, labels).
    void Batch(ui32_t tag, std::initializer_list<const byte_t*> items)
    {
        Batch(tag, std::vector<const byte_t*>(items));
    }
    void Batch(ui32_t tag, const std::vector<const byte_t*>& items)
    {
        Bytes b;
        Put(b, items.size(), 4);
        Put(b, 16, 4);
        for (const byte_t* i : items)
            Put(b, i, 16);
        Add(tag, b);
    }
    void AppendTo(Bytes& out) const
    {
        Put(out, mKey.data(), 16);
        out.push_back(0x83);
        Put(out, mValue.size(), 3);
        Put(out, mValue.data(), mValue.size());
    }
    // The local tags of the set's items, in order.
    const std::vector<ui32_t>& Tags() const { return mTags; }

private:
    UL mKey;
    Bytes mValue;
    std::vector<ui32_t> mTags;
};

// The primer pack of header metadata whose items use the tags `used`: each
// with its registered label. The Dolby Atmos sub-descriptor's items have
// labels of Dolby's own registration, which this layer does not hold: they
// are left out.
Bytes PrimerPack(const std::set<ui32_t>& used)
{
    Bytes entries;
    ui32_t count = 0;
    for (ui32_t tag : used) {
        const ItemLabel* item = LabelOf(tag);
        if (!item)
            continue;
        Put(entries, tag, 2);
        Put(entries, kPrefix, 4);
        Put(entries, item->label, 12);
        ++count;
    }
    Bytes primer;
    Put(primer, count, 4);
    Put(primer, 18, 4);
    Put(primer, entries.data(), entries.size());
    return primer;
}

void Klv(Bytes& out, const UL& key, const Bytes& value)
{
    Put(out, key.data(), 16);
    out.push_back(0x83);
    Put(out, value.size(), 3);
    Put(out, value.data(), value.size());
}

Bytes PartitionPack(ui64_t thisPartition, ui64_t footer, ui64_t headerBytes, ui32_t bodySid, const UL& op,
                    const std::vector<const byte_t*>& containers, ui64_t indexBytes = 0, ui32_t indexSid = 0)
{
    Bytes v;
    Put(v, 1, 2);  // major version
    Put(v, 3, 2);  // minor version
    Put(v, 1, 4);  // KAG
    Put(v, thisPartition, 8);
    Put(v, 0, 8);  // previous partition: patched by the caller where needed
    Put(v, footer, 8);
    Put(v, headerBytes, 8);
    Put(v, indexBytes, 8);
    Put(v, indexSid, 4);
    Put(v, 0, 8);  // body offset
    Put(v, bodySid, 4);
    Put(v, op.data(), 16);
    Put(v, containers.size(), 4);
    Put(v, 16, 4);
    for (const byte_t* c : containers)
        Put(v, c, 16);
    return v;
}

void SetPrevious(Bytes& pack, ui64_t previous)
{
    for (int i = 0; i < 8; ++i)
        pack[16 + i] = static_cast<byte_t>(previous >> (8 * (7 - i)));
}

Bytes Timestamp()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    Bytes b;
    Put(b, tm.tm_year + 1900, 2);
    b.push_back(static_cast<byte_t>(tm.tm_mon + 1));
    b.push_back(static_cast<byte_t>(tm.tm_mday));
    b.push_back(static_cast<byte_t>(tm.tm_hour));
    b.push_back(static_cast<byte_t>(tm.tm_min));
    b.push_back(static_cast<byte_t>(tm.tm_sec));
    b.push_back(0);
    return b;
}

const UL& OpLabel(MXFVersion_t labelSet)
{
    return labelSet == LS_MXF_INTEROP ? kOpAtomInterop : labelSet == LS_MXF_OP1A ? kOp1a : kOpAtomSmpte;
}

// The essence container labels of the preface and of every partition pack:
// the track's container, the encrypted container when the essence is
// encrypted, and the multiple-wrappings label. Readers that take an
// OP-Atom file listing one container for clip-wrapped essence (one
// element for the whole track) then find the frame-wrapped elements that
// the index points at.
std::vector<const byte_t*> ContainerBatch(EssenceType_t type, bool encrypted)
{
    std::vector<const byte_t*> batch{ContainerOf(type).data()};
    if (encrypted)
        batch.push_back(kEncryptedContainer.data());
    batch.push_back(kMultipleWrappings.data());
    return batch;
}

bool WriteAll(qemos::BufferedFile& f, const Bytes& b) { return f.Write(b.data(), b.size()) == 0; }

// The reason of a failed transfer, for the trace: ": <call> failed on <file>: <error>".
std::string Reason(const qemos::BufferedFile& f)
{
    return f.Error() ? ": " + f.Failure() : std::string();
}

}  // namespace

// ---------------------------------------------------------------- writing

Writer::~Writer() { Close(); }

void Writer::Close()
{
    // A file that was not finalized is given up: its close only says why.
    if (mFile && mFile->Close() != 0)
        Trace("Writer::Close", "the unfinished file " + mName + " failed" + Reason(*mFile));
    mFile.reset();
}

Result_t Writer::Open(const std::string& filename, const WriterInfo& info, const EssenceInfo& essence,
                      ui32_t headerSize, const TimecodeInfo* timecode)
{
    if (mFile) {
        Trace("Writer::Open", "already open");
        return RESULT_STATE;
    }
    if (info.LabelSetType != LS_MXF_INTEROP && info.LabelSetType != LS_MXF_SMPTE && info.LabelSetType != LS_MXF_OP1A) {
        Trace("Writer::Open", "unknown label set");
        return RESULT_PARAM;
    }
    if (essence.editRate.Numerator <= 0 || essence.editRate.Denominator <= 0) {
        Trace("Writer::Open", "invalid edit rate");
        return RESULT_PARAM;
    }
    mInfo = info;
    mEssence = essence;
    mTimecode = timecode ? *timecode : TimecodeInfo();
    if (mTimecode.RoundedTimecodeBase == 0)
        mTimecode.RoundedTimecodeBase =
            static_cast<ui32_t>(essence.editRate.Numerator / essence.editRate.Denominator +
                                (essence.editRate.Numerator % essence.editRate.Denominator ? 1 : 0));
    mHeaderSize = std::max<ui32_t>(headerSize, 4096);
    mFrames = 0;
    mIndex.clear();
    mHasIndex = false;
    mNextFacts = IndexEntry{0, 0, false, 0};
    std::random_device rd;
    for (auto& id : mIds)
        for (auto& b : id)
            b = static_cast<byte_t>(rd());
    for (auto& id : mPackageIds)
        for (auto& b : id)
            b = static_cast<byte_t>(rd());
    // The file package's material number is the asset id.
    std::memcpy(mPackageIds[1], info.AssetUUID, 16);
    mFile.reset(new qemos::BufferedFile);
    if (mFile->Open(filename, qemos::BufferedFile::Create) != 0) {
        Trace("Writer::Open", "cannot create " + filename + Reason(*mFile));
        mFile.reset();
        return RESULT_FILEOPEN;
    }
    mName = filename;
    Result_t r = WriteHeader(false);
    if (ASDCP_FAILURE(r)) {
        Close();
        return r;
    }
    return RESULT_OK;
}

namespace {

// The places of the writer's instance ids (Writer::mIds) by set.
enum IdSlot {
    Preface, Ident, Storage, Ecd, MTcTrack, MTcSeq, MTc, MTrack, MSeq, MClip, STcTrack, STcSeq, STc, STrack, SSeq,
    SClip
};

// The instance ids of the sets whose ids follow from others: the
// descriptor's from the preface's, the sub-descriptors' and the
// cryptographic context's from the descriptor's, the package sets' from
// their package ids, and the packages' UMIDs. Built in place: the
// sub-descriptor list points into it.
struct DerivedIds {
    byte_t descriptor[16];
    byte_t packageSets[2][16];
    byte_t umid[2][32];
    byte_t j2kSub[16], stereoSub[16], cryptoId[16], atmosSub[16];
    std::vector<std::array<byte_t, 16>> resourceSubs;  // one a timed-text resource
    std::vector<const byte_t*> subDescriptors;         // the descriptor's SubDescriptors, in order

    DerivedIds(const byte_t (&ids)[16][16], const byte_t (&packageIds)[2][16], const EssenceInfo& essence)
    {
        std::memcpy(descriptor, ids[Preface], 16);
        descriptor[0] ^= 0x5a;
        for (int i = 0; i < 2; ++i) {
            std::memcpy(packageSets[i], packageIds[i], 16);
            packageSets[i][15] ^= 0xa5;
            std::memcpy(umid[i], kUmidHead, 16);
            std::memcpy(umid[i] + 16, packageIds[i], 16);
        }
        const std::pair<byte_t*, byte_t> derived[] = {
            {j2kSub, 0x11}, {stereoSub, 0x22}, {cryptoId, 0x33}, {atmosSub, 0x44}};
        for (const auto& d : derived) {
            std::memcpy(d.first, descriptor, 16);
            d.first[1] ^= d.second;
        }
        if (IsPicture(essence.type) && essence.csize > 0)
            subDescriptors.push_back(j2kSub);
        if (essence.type == ESS_JPEG_2000_S)
            subDescriptors.push_back(stereoSub);
        if (essence.atmos)
            subDescriptors.push_back(atmosSub);
        if (essence.type == ESS_TIMED_TEXT) {
            for (std::size_t i = 0; i < essence.resources.size(); ++i) {
                std::array<byte_t, 16> id;
                std::memcpy(id.data(), descriptor, 16);
                id[1] ^= 0x55;
                id[14] = static_cast<byte_t>(i >> 8);
                id[15] = static_cast<byte_t>(i);
                resourceSubs.push_back(id);
            }
            for (const auto& id : resourceSubs)
                subDescriptors.push_back(id.data());
        }
    }
    DerivedIds(const DerivedIds&) = delete;
    DerivedIds& operator=(const DerivedIds&) = delete;
};

// What the header metadata is made of: the writer's facts, ids and the
// duration the header states.
struct HeaderPlan {
    const EssenceInfo& essence;
    const WriterInfo& info;
    const TimecodeInfo& timecode;
    const byte_t (&ids)[16][16];
    const DerivedIds& derived;
    bool hasIndex;
    ui64_t duration;
    Bytes now;
};

// The header metadata's sets in order, with the local tags they use (for
// the primer pack).
struct Metadata {
    Bytes bytes;
    std::set<ui32_t> tags;
    void Append(const SetBuilder& s)
    {
        s.AppendTo(bytes);
        tags.insert(s.Tags().begin(), s.Tags().end());
    }
};

// The preface, identification, content storage and essence container data.
void AppendPrefaceSets(const HeaderPlan& h, Metadata& m)
{
    SetBuilder preface(kPreface, h.ids[Preface]);
    preface.Add(0x3b02, h.now);
    preface.Int(0x3b05, 0x0103, 2);
    preface.Add(0x3b03, h.ids[Storage], 16);
    preface.Ul(0x3b09, OpLabel(h.info.LabelSetType));
    preface.Batch(0x3b0a, ContainerBatch(h.essence.type, h.info.EncryptedEssence));
    preface.Batch(0x3b0b, {});
    preface.Batch(0x3b06, {h.ids[Ident]});
    m.Append(preface);

    SetBuilder ident(kIdentification, h.ids[Ident]);
    ident.Add(0x3c09, h.ids[Ident], 16);
    ident.Add(0x3c01, Utf16(h.info.CompanyName));
    ident.Add(0x3c02, Utf16(h.info.ProductName));
    ident.Add(0x3c04, Utf16(h.info.ProductVersion));
    ident.Add(0x3c05, h.info.ProductUUID, 16);
    ident.Add(0x3c06, h.now);
    m.Append(ident);

    SetBuilder storage(kContentStorage, h.ids[Storage]);
    storage.Batch(0x1901, {h.derived.packageSets[0], h.derived.packageSets[1]});
    storage.Batch(0x1902, {h.ids[Ecd]});
    m.Append(storage);

    SetBuilder ecd(kContainerData, h.ids[Ecd]);
    ecd.Add(0x2701, h.derived.umid[1], 32);
    ecd.Int(0x3f06, h.hasIndex ? kIndexSid : 0, 4);
    ecd.Int(0x3f07, 1, 4);
    m.Append(ecd);
}

// A track of a package (its id at ids[at]) with its sequence (at + 1) of
// one component (at + 2) of the data definition.
void AppendTrackAndSequence(const HeaderPlan& h, int at, ui32_t trackId, ui32_t trackNumber, const UL& dataDef,
                            Metadata& m)
{
    SetBuilder track(kTrack, h.ids[at]);
    track.Int(0x4801, trackId, 4);
    track.Int(0x4804, trackNumber, 4);
    track.Rat(0x4b01, h.essence.editRate);
    track.Int(0x4b02, 0, 8);
    track.Add(0x4803, h.ids[at + 1], 16);
    m.Append(track);
    SetBuilder sequence(kSequence, h.ids[at + 1]);
    sequence.Ul(0x0201, dataDef);
    sequence.Int(0x0202, h.duration, 8);
    sequence.Batch(0x1001, {h.ids[at + 2]});
    m.Append(sequence);
}

// A package (0 the material package, 1 the file package): its set, the
// timecode track and the essence track; the material package's source clip
// points at the file package's essence track.
void AppendPackage(const HeaderPlan& h, int p, Metadata& m)
{
    const int base = p == 0 ? MTcTrack : STcTrack;
    SetBuilder package(p == 0 ? kMaterialPackage : kSourcePackage, h.derived.packageSets[p]);
    package.Add(0x4401, h.derived.umid[p], 32);
    package.Add(0x4405, h.now);
    package.Add(0x4404, h.now);
    package.Batch(0x4403, {h.ids[base], h.ids[base + 3]});
    if (p == 1)
        package.Add(0x4701, h.derived.descriptor, 16);
    m.Append(package);

    AppendTrackAndSequence(h, base, 1, 0, kTimecodeDef, m);
    SetBuilder timecode(kTimecode, h.ids[base + 2]);
    timecode.Ul(0x0201, kTimecodeDef);
    timecode.Int(0x0202, h.duration, 8);
    timecode.Int(0x1502, h.timecode.RoundedTimecodeBase, 2);
    timecode.Int(0x1501, h.timecode.StartTimecode, 8);
    timecode.Int(0x1503, h.timecode.DropFrame ? 1 : 0, 1);
    m.Append(timecode);

    const UL& dataDef = IsPicture(h.essence.type) ? kPictureDef : IsSound(h.essence.type) ? kSoundDef : kDataDef;
    const ui32_t trackNumber = static_cast<ui32_t>(Get(ElementOf(h.essence.type).data() + 12, 4));
    AppendTrackAndSequence(h, base + 3, 2, p == 0 ? 0 : trackNumber, dataDef, m);
    SetBuilder clip(kSourceClip, h.ids[base + 5]);
    clip.Ul(0x0201, dataDef);
    clip.Int(0x0202, h.duration, 8);
    clip.Int(0x1201, 0, 8);
    const byte_t zero[32] = {};
    clip.Add(0x1101, p == 0 ? h.derived.umid[1] : zero, 32);
    clip.Int(0x1102, p == 0 ? 2 : 0, 4);
    m.Append(clip);
}

void AddMpeg2Items(const EssenceInfo& e, SetBuilder& s)
{
    s.Int(0x3203, e.width, 4);
    s.Int(0x3202, e.height, 4);
    s.Int(0x320c, e.frameLayout, 1);
    s.Rat(0x320e, e.aspect);
    s.Ul(0x3201, kMpeg2Coding);
    s.Int(0x3301, e.componentDepth, 4);
    s.Int(0x3302, e.hsub, 4);
    s.Int(0x3308, e.vsub, 4);
    s.Int(0x8001, e.bitRate, 4);
    s.Int(0x8002, e.profileAndLevel, 1);
    s.Int(0x8003, e.codedContentType, 1);
    s.Int(0x8004, e.lowDelay, 1);
}

void AddJpeg2000Items(const EssenceInfo& e, SetBuilder& s)
{
    s.Int(0x3203, e.width, 4);
    s.Int(0x3202, e.height, 4);
    s.Int(0x320c, 0, 1);
    s.Rat(0x320e, e.aspect);
    s.Ul(0x3201, kJp2kCoding);
    if (e.maxRef >= 0)
        s.Int(0x3406, static_cast<ui32_t>(e.maxRef), 4);
    if (e.minRef >= 0)
        s.Int(0x3407, static_cast<ui32_t>(e.minRef), 4);
}

void AddTimedTextItems(const EssenceInfo& e, SetBuilder& s)
{
    s.Add(0xe201, e.resourceId, 16);
    s.Add(0xe202, Utf16(e.encodingName));
    s.Add(0xe203, Utf16(e.namespaceName));
}

void AddDataItems(const EssenceInfo& e, SetBuilder& s) { s.Add(0x3e01, e.dataEssenceCoding, 16); }

void AddSoundItems(const EssenceInfo& e, SetBuilder& s)
{
    s.Rat(0x3d03, e.samplingRate);
    s.Int(0x3d02, e.locked ? 1 : 0, 1);
    s.Int(0x3d07, e.channels, 4);
    s.Int(0x3d01, e.bits, 4);
    s.Int(0x3d0a, e.blockAlign, 2);
    s.Int(0x3d09, e.avgBps, 4);
    // The channel configuration as its label; one without a label is not
    // written.
    const ui32_t configuration = e.channelFormat;
    if (configuration >= 1 && configuration <= 6)
        s.Ul(0x3d32, kChannelConfigurations[configuration - 1]);
    else if (configuration != 0)
        Trace("Writer::WriteHeader", "channel format " + std::to_string(configuration) +
                                         " has no channel assignment label; not written");
}

// The essence descriptor: the items every kind has, then its kind's own.
void AppendDescriptor(const HeaderPlan& h, Metadata& m)
{
    const EssenceInfo& e = h.essence;
    const bool picture = IsPicture(e.type);
    const byte_t kind = e.type == ESS_MPEG2_VES          ? kMpeg2Video
                        : picture                        ? kRgba
                        : IsSound(e.type)                ? kWave
                        : e.type == ESS_TIMED_TEXT       ? kTimedText
                                                         : kDcData;
    SetBuilder s(kind, h.derived.descriptor);
    s.Int(0x3006, 2, 4);
    s.Rat(0x3001, e.sampleRate.Numerator > 0 ? e.sampleRate : e.editRate);
    if (!h.derived.subDescriptors.empty())
        s.Batch(0xbf01, h.derived.subDescriptors);
    s.Int(0x3002, h.duration, 8);
    s.Ul(0x3004, ContainerOf(e.type));
    void (*items)(const EssenceInfo&, SetBuilder&) = e.type == ESS_MPEG2_VES    ? AddMpeg2Items
                                                     : picture                  ? AddJpeg2000Items
                                                     : e.type == ESS_TIMED_TEXT ? AddTimedTextItems
                                                     : IsData(e.type)           ? AddDataItems
                                                                                : AddSoundItems;
    items(e, s);
    m.Append(s);
}

void AppendJpeg2000SubDescriptor(const HeaderPlan& h, Metadata& m)
{
    const EssenceInfo& e = h.essence;
    SetBuilder s(kJp2kSub, h.derived.j2kSub);
    s.Int(0xe101, e.rsize, 2);
    s.Int(0xe102, e.xsize, 4);
    s.Int(0xe103, e.ysize, 4);
    s.Int(0xe104, e.csize, 2);
    Bytes sizing;
    const ui32_t n = std::min<ui32_t>(e.csize, 3);
    Put(sizing, n, 4);
    Put(sizing, 3, 4);
    for (ui32_t c = 0; c < n; ++c)
        Put(sizing, e.components[c], 3);
    s.Add(0xe10b, sizing);
    if (!e.codingStyle.empty())
        s.Add(0xe10c, e.codingStyle);
    if (!e.quantization.empty())
        s.Add(0xe10d, e.quantization);
    m.Append(s);
}

// The sub-descriptors after the descriptor: JPEG 2000, stereoscopic, the
// timed-text resources (every resource follows the document in the one
// body of the file) and Dolby Atmos.
void AppendSubDescriptors(const HeaderPlan& h, Metadata& m)
{
    const EssenceInfo& e = h.essence;
    if (IsPicture(e.type) && e.csize > 0)
        AppendJpeg2000SubDescriptor(h, m);
    if (e.type == ESS_JPEG_2000_S)
        m.Append(SetBuilder(kStereoscopic, h.derived.stereoSub));
    for (std::size_t i = 0; i < h.derived.resourceSubs.size(); ++i) {
        const auto& resource = e.resources[i];
        SetBuilder s(kTimedTextResource, h.derived.resourceSubs[i].data());
        s.Add(0xe205, resource.first.data(), 16);
        const int type = resource.second >= 0 && resource.second <= 2 ? resource.second : 0;
        s.Add(0xe206, Utf16(kMimeTypes[type]));
        s.Int(0x3f07, 1, 4);
        m.Append(s);
    }
    if (e.atmos) {
        SetBuilder s(kAtmosSub, h.derived.atmosSub);
        s.Int(0x6311, e.firstFrame, 4);
        s.Int(0x6312, e.maxChannelCount, 2);
        s.Int(0x6313, e.maxObjectCount, 2);
        s.Add(0x6314, e.atmosId, 16);
        s.Int(0x6315, e.atmosVersion, 1);
        m.Append(s);
    }
}

void AppendCryptoContext(const HeaderPlan& h, Metadata& m)
{
    SetBuilder s(kCryptoContextKey, h.derived.cryptoId);
    s.Add(0xffe0, h.info.ContextID, 16);
    s.Ul(0xffe1, ContainerOf(h.essence.type));
    s.Ul(0xffe2, kAes128Cbc);
    if (h.info.UsesHMAC)
        s.Ul(0xffe3, kHmacSha1);
    s.Add(0xffe4, h.info.CryptographicKeyID, 16);
    m.Append(s);
}

// The header partition (pack, primer, metadata, fill to headerSize) and the
// body partition pack behind it; false when the metadata does not fit.
bool LayOutHeader(const HeaderPlan& h, const Metadata& m, ui32_t headerSize, ui64_t footerOffset, bool final,
                  Bytes& header, Bytes& body)
{
    const UL& op = OpLabel(h.info.LabelSetType);
    const Bytes primer = PrimerPack(m.tags);
    const std::vector<const byte_t*> containers = ContainerBatch(h.essence.type, h.info.EncryptedEssence);
    const Bytes packValue = PartitionPack(0, footerOffset, 0, 0, op, containers);
    const ui64_t packSize = 20 + packValue.size();
    const ui64_t used = packSize + 20 + primer.size() + m.bytes.size();
    if (used + 20 > headerSize)
        return false;
    Klv(header, PartitionKey(2, final ? 4 : 1), PartitionPack(0, footerOffset, headerSize - packSize, 0, op, containers));
    Klv(header, kPrimer, primer);
    Put(header, m.bytes.data(), m.bytes.size());
    Klv(header, kFill, Bytes(headerSize - header.size() - 20, 0));
    Bytes bodyPack = PartitionPack(headerSize, footerOffset, 0, 1, op, containers);
    SetPrevious(bodyPack, 0);
    Klv(body, PartitionKey(3, final ? 4 : 1), bodyPack);
    return true;
}

}  // namespace

Result_t Writer::WriteHeader(bool final)
{
    const bool stereo = mEssence.type == ESS_JPEG_2000_S;
    const ui64_t duration = !final ? 0 : mEssence.fixedDuration ? mEssence.fixedDuration : stereo ? mFrames / 2 : mFrames;
    const DerivedIds derived(mIds, mPackageIds, mEssence);
    const HeaderPlan plan{mEssence, mInfo, mTimecode, mIds, derived, mHasIndex, duration, Timestamp()};
    Metadata metadata;
    AppendPrefaceSets(plan, metadata);
    for (int p = 0; p < 2; ++p)
        AppendPackage(plan, p, metadata);
    AppendDescriptor(plan, metadata);
    AppendSubDescriptors(plan, metadata);
    if (mInfo.EncryptedEssence)
        AppendCryptoContext(plan, metadata);

    Bytes header, body;
    if (!LayOutHeader(plan, metadata, mHeaderSize, mFooterOffset, final, header, body)) {
        Trace("Writer::WriteHeader", "header metadata larger than the reserved header");
        return RESULT_FORMAT;
    }
    mEssenceStart = mHeaderSize + body.size();
    if (mFile->Seek(0) != 0 || !WriteAll(*mFile, header) || !WriteAll(*mFile, body)) {
        Trace("Writer::WriteHeader", "cannot write the header of " + mName + Reason(*mFile));
        return RESULT_WRITEFAIL;
    }
    if (mFile->Seek(0, 2) != 0) {
        Trace("Writer::WriteHeader", "cannot seek in " + mName + Reason(*mFile));
        return RESULT_WRITEFAIL;
    }
    return RESULT_OK;
}

namespace {

// An item of an encrypted triplet: a 4-byte BER length and the value.
void TripletItem(Bytes& out, const byte_t* data, std::size_t n)
{
    out.push_back(0x83);
    Put(out, n, 3);
    Put(out, data, n);
}

void TripletItem(Bytes& out, ui64_t v)
{
    Bytes b;
    Put(b, v, 8);
    TripletItem(out, b.data(), b.size());
}

// The value of an encrypted triplet of frame `frames` (counted from 0):
// context id, plaintext offset, source key and length, the encrypted
// source (IV, the encrypted check value, the clear bytes, then the rest
// padded to whole blocks, 1 to 16 bytes of the pad count), the asset id,
// the sequence number and, with an HMAC context, the integrity value.
Result_t TripletValue(const byte_t* data, ui32_t size, ui32_t plaintextOffset, const UL& key, const WriterInfo& info,
                      ui32_t frames, AESEncContext* enc, HMACContext* hmac, Bytes& value)
{
    const ui32_t rest = size - plaintextOffset;
    const ui32_t pad = CBC_BLOCK_SIZE - rest % CBC_BLOCK_SIZE;
    Bytes source(2 * CBC_BLOCK_SIZE + plaintextOffset + rest + pad);
    Kumu::FortunaRNG rng;
    if (!rng.FillRandom(source.data(), CBC_BLOCK_SIZE) || ASDCP_FAILURE(enc->SetIVec(source.data())) ||
        ASDCP_FAILURE(enc->EncryptBlock(kCheckValue, source.data() + 16, 16))) {
        Trace("Writer::Write", "cannot encrypt the check value");
        return RESULT_FAIL;
    }
    std::memcpy(source.data() + 32, data, plaintextOffset);
    Bytes plain(data + plaintextOffset, data + size);
    plain.insert(plain.end(), pad, static_cast<byte_t>(pad));
    if (ASDCP_FAILURE(enc->EncryptBlock(plain.data(), source.data() + 32 + plaintextOffset,
                                        static_cast<ui32_t>(plain.size())))) {
        Trace("Writer::Write", "cannot encrypt the frame");
        return RESULT_FAIL;
    }
    TripletItem(value, info.ContextID, 16);
    TripletItem(value, plaintextOffset);
    TripletItem(value, key.data(), 16);
    TripletItem(value, size);
    TripletItem(value, source.data(), source.size());
    TripletItem(value, info.AssetUUID, 16);
    TripletItem(value, static_cast<ui64_t>(frames) + 1);
    if (hmac) {
        byte_t mic[HMAC_SIZE];
        hmac->Reset();
        if (ASDCP_FAILURE(hmac->Update(value.data(), static_cast<ui32_t>(value.size()))) ||
            ASDCP_FAILURE(hmac->Finalize()) || ASDCP_FAILURE(hmac->GetHMACValue(mic))) {
            Trace("Writer::Write", "cannot compute the integrity value");
            return RESULT_FAIL;
        }
        TripletItem(value, mic, HMAC_SIZE);
    }
    return RESULT_OK;
}

}  // namespace

Result_t Writer::Write(const byte_t* data, ui32_t size, ui32_t plaintextOffset, AESEncContext* enc,
                       HMACContext* hmac)
{
    if (!mFile) {
        Trace("Writer::Write", "not open");
        return RESULT_INIT;
    }
    if (!data || size == 0) {
        Trace("Writer::Write", "empty frame");
        return RESULT_PARAM;
    }
    const UL& key = ElementOf(mEssence.type);
    Bytes klv;
    // One index entry an edit unit (a stereoscopic pair: its left eye); the
    // document and resources of a timed-text track have none.
    const std::int64_t at = mFile->Tell();
    if (at >= 0 && mEssence.type != ESS_TIMED_TEXT && (mEssence.type != ESS_JPEG_2000_S || mFrames % 2 == 0)) {
        IndexEntry e = mNextFacts;
        e.offset = static_cast<ui64_t>(at) - mEssenceStart;
        mIndex.push_back(e);
    }
    mNextFacts = IndexEntry{0, 0, false, 0};
    if (!enc) {
        if (hmac || mInfo.EncryptedEssence) {
            Trace("Writer::Write", "the writer info and the contexts disagree on encryption");
            return RESULT_CRYPT_CTX;
        }
        Put(klv, key.data(), 16);
        klv.push_back(0x84);
        Put(klv, size, 4);
        if (!WriteAll(*mFile, klv) || mFile->Write(data, size) != 0) {
            Trace("Writer::Write", "cannot write frame to " + mName + Reason(*mFile));
            return RESULT_WRITEFAIL;
        }
        ++mFrames;
        return RESULT_OK;
    }
    if (!mInfo.EncryptedEssence || (hmac != nullptr) != mInfo.UsesHMAC) {
        Trace("Writer::Write", "the writer info and the contexts disagree on encryption");
        return RESULT_CRYPT_CTX;
    }
    if (plaintextOffset > size) {
        Trace("Writer::Write", "plaintext offset beyond the frame");
        return RESULT_PARAM;
    }
    Bytes value;
    const Result_t r = TripletValue(data, size, plaintextOffset, key, mInfo, mFrames, enc, hmac, value);
    if (r != RESULT_OK)
        return r;
    Put(klv, kTripletKey.data(), 16);
    klv.push_back(0x84);
    Put(klv, value.size(), 4);
    if (!WriteAll(*mFile, klv) || !WriteAll(*mFile, value)) {
        Trace("Writer::Write", "cannot write frame to " + mName + Reason(*mFile));
        return RESULT_WRITEFAIL;
    }
    ++mFrames;
    return RESULT_OK;
}

void Writer::NextPictureFacts(int type, bool gopStart, int temporalReference)
{
    mNextFacts = IndexEntry{0, type, gopStart, temporalReference};
}

// Index table segments of the edit units written (variable size: one entry
// each, at most 4096 a segment). Entries are in stored order; the temporal
// offset of entry x leads from display position x to the stored position
// of the picture shown there, the key-frame offset back to the last I
// picture.
Bytes Writer::IndexSegments() const
{
    const std::size_t n = mIndex.size();
    if (n == 0)
        return Bytes();
    std::vector<int> temporal(n, 0), keyOffset(n, 0);
    std::vector<byte_t> flags(n, 0x80);
    if (mEssence.type == ESS_MPEG2_VES) {
        std::size_t gop = 0;
        std::ptrdiff_t lastKey = -1;
        for (std::size_t c = 0; c < n; ++c) {
            const IndexEntry& e = mIndex[c];
            if (e.gopStart)
                gop = c;
            if (e.type == 1)
                lastKey = static_cast<std::ptrdiff_t>(c);
            flags[c] = e.type == 1 ? (e.gopStart ? 0xc0 : 0x80) : e.type == 2 ? 0x22 : 0x33;
            keyOffset[c] = lastKey < 0 ? 0 : static_cast<int>(std::max<std::ptrdiff_t>(lastKey - std::ptrdiff_t(c), -128));
            const std::size_t display = gop + static_cast<std::size_t>(std::max(e.temporalReference, 0));
            if (display < n)
                temporal[display] = std::max(-128, std::min(127, static_cast<int>(c) - static_cast<int>(display)));
        }
    }
    Bytes out;
    constexpr std::size_t kPerSegment = 4096;
    byte_t id[16];
    std::memcpy(id, mIds[0], 16);
    id[2] ^= 0x77;
    for (std::size_t first = 0; first < n; first += kPerSegment) {
        const std::size_t count = std::min(kPerSegment, n - first);
        id[15] = static_cast<byte_t>(first / kPerSegment);
        SetBuilder s(kIndexSegment, id);
        s.Rat(0x3f0b, mEssence.editRate);
        s.Int(0x3f0c, first, 8);
        s.Int(0x3f0d, count, 8);
        s.Int(0x3f05, 0, 4);
        s.Int(0x3f06, kIndexSid, 4);
        s.Int(0x3f07, 1, 4);
        s.Int(0x3f08, 0, 1);
        s.Int(0x3f0e, 0, 1);
        Bytes entries;
        Put(entries, count, 4);
        Put(entries, 11, 4);
        for (std::size_t i = first; i < first + count; ++i) {
            entries.push_back(static_cast<byte_t>(static_cast<int8_t>(temporal[i])));
            entries.push_back(static_cast<byte_t>(static_cast<int8_t>(keyOffset[i])));
            entries.push_back(flags[i]);
            Put(entries, mIndex[i].offset, 8);
        }
        s.Add(0x3f0a, entries);
        s.AppendTo(out);
    }
    return out;
}

Result_t Writer::Finalize()
{
    if (!mFile) {
        Trace("Writer::Finalize", "not open");
        return RESULT_INIT;
    }
    if (mFile->Seek(0, 2) != 0) {
        Trace("Writer::Finalize", "cannot seek in " + mName + Reason(*mFile));
        Close();
        return RESULT_WRITEFAIL;
    }
    const std::int64_t end = mFile->Tell();
    mFooterOffset = static_cast<ui64_t>(end);
    const bool picture = IsPicture(mEssence.type);
    const UL& op = OpLabel(mInfo.LabelSetType);
    Bytes footer;
    if (mEssence.type == ESS_JPEG_2000_S && mIndex.size() > mFrames / 2)
        mIndex.resize(mFrames / 2);  // a left eye without its right one
    const Bytes index = IndexSegments();
    mHasIndex = !index.empty();
    Bytes footerPack = PartitionPack(mFooterOffset, mFooterOffset, 0, 0, op,
                                     ContainerBatch(mEssence.type, mInfo.EncryptedEssence), index.size(),
                                     mHasIndex ? kIndexSid : 0);
    (void)picture;
    SetPrevious(footerPack, mHeaderSize);
    Klv(footer, PartitionKey(4, 4), footerPack);
    Put(footer, index.data(), index.size());
    Bytes rip;
    Put(rip, 0, 4);
    Put(rip, 0, 8);
    Put(rip, 1, 4);
    Put(rip, mHeaderSize, 8);
    Put(rip, 0, 4);
    Put(rip, mFooterOffset, 8);
    Put(rip, 20 + rip.size() + 4, 4);
    Klv(footer, kRip, rip);
    Result_t r = WriteAll(*mFile, footer) ? WriteHeader(true) : RESULT_WRITEFAIL;
    if (ASDCP_FAILURE(r))
        Trace("Writer::Finalize", "cannot finish " + mName + Reason(*mFile));
    // The close writes what is still held and reports any write that failed.
    if (mFile->Close() != 0 && ASDCP_SUCCESS(r)) {
        Trace("Writer::Finalize", "cannot close " + mName + Reason(*mFile));
        r = RESULT_WRITEFAIL;
    }
    mFile.reset();
    return r;
}

// ---------------------------------------------------------------- reading

namespace {

struct LocalSet {
    byte_t kind = 0;
    std::map<ui32_t, Bytes> items;
    const Bytes* Item(ui32_t tag) const
    {
        auto it = items.find(tag);
        return it == items.end() ? nullptr : &it->second;
    }
    bool Int(ui32_t tag, ui64_t& v) const
    {
        const Bytes* b = Item(tag);
        if (!b || b->empty() || b->size() > 8)
            return false;
        v = Get(b->data(), static_cast<int>(b->size()));
        return true;
    }
    bool Rat(ui32_t tag, Rational& r) const
    {
        const Bytes* b = Item(tag);
        if (!b || b->size() != 8)
            return false;
        r = Rational(static_cast<int32_t>(Get(b->data(), 4)), static_cast<int32_t>(Get(b->data() + 4, 4)));
        return true;
    }
};

bool ReadExact(qemos::BufferedFile& f, byte_t* p, std::size_t n) { return f.ReadExactly(p, n) == 0; }

// n bytes at offset, read exactly (no read-ahead), or false.
bool ReadExactAt(qemos::BufferedFile& f, ui64_t offset, byte_t* p, std::size_t n)
{
    std::size_t done = 0;
    return f.ReadAt(static_cast<std::int64_t>(offset), p, n, &done) == 0 && done == n;
}

// The local tags of a primer pack and the labels they stand for.
using Primer = std::map<ui32_t, UL>;

Primer ReadPrimer(const Bytes& v)
{
    Primer primer;
    if (v.size() < 8 || Get(v.data() + 4, 4) != 18)
        return primer;
    const ui64_t n = std::min<ui64_t>(Get(v.data(), 4), (v.size() - 8) / 18);
    for (ui64_t i = 0; i < n; ++i) {
        const byte_t* e = v.data() + 8 + 18 * i;
        UL label;
        std::copy(e + 2, e + 18, label.begin());
        primer[static_cast<ui32_t>(Get(e, 2))] = label;
    }
    return primer;
}

// The tag under which the reader looks an item up: the item named by the
// primer's label; where the primer does not list the tag, the tag itself
// (or the tag that holds what this layer wrote under it before). A dynamic
// tag whose label is unknown gives 0: the item is not read.
ui32_t ItemTag(ui32_t tag, const Primer& primer)
{
    const auto it = primer.find(tag);
    if (it != primer.end()) {
        const ui32_t known = TagOfLabel(it->second.data());
        return known ? known : tag < 0x8000 ? tag : 0;
    }
    for (const auto& former : kFormerTags)
        if (former.first == tag)
            return former.second;
    return tag;
}

// The first `count` items of an encrypted triplet's value (BER length and
// value each) as (offset, length) pairs; false when they do not fit.
bool SplitTriplet(const byte_t* v, std::size_t size, std::size_t count,
                  std::vector<std::pair<std::size_t, std::size_t>>& items)
{
    items.clear();
    std::size_t at = 0;
    while (items.size() < count) {
        if (at >= size)
            return false;
        ui64_t n = v[at++];
        if (n & 0x80) {
            const int k = static_cast<int>(n & 0x7f);
            if (k == 0 || k > 8 || size - at < static_cast<std::size_t>(k))
                return false;
            n = Get(v + at, k);
            at += static_cast<std::size_t>(k);
        }
        if (n > size - at)
            return false;
        items.emplace_back(at, static_cast<std::size_t>(n));
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads a key and BER length; false at the end of the file or on a broken length.
bool ReadKL(qemos::BufferedFile& f, byte_t* key, ui64_t& length)
{
    if (!ReadExact(f, key, 16))
        return false;
    byte_t b;
    if (!ReadExact(f, &b, 1))
        return false;
    if (b < 0x80) {
        length = b;
        return true;
    }
    const int n = b & 0x7f;
    if (n == 0 || n > 8)
        return false;
    byte_t l[8];
    if (!ReadExact(f, l, n))
        return false;
    length = Get(l, n);
    return true;
}

// What one walk over a track file's KLV items found: the local sets of
// the header metadata, the operational pattern of the header partition
// pack, and the places of the essence elements by track number.
struct ItemScan {
    std::vector<LocalSet> sets;
    Primer primer;  // the primer pack in force
    UL op{};
    std::map<ui32_t, std::vector<ElementPlace>> elements;
    bool encrypted = false;
};

// The value of the item at the file's position, or false (traced) when it
// cannot be read.
bool ReadValue(qemos::BufferedFile& f, ui64_t length, const std::string& filename, Bytes& v)
{
    v.resize(length);
    if (ReadExact(f, v.data(), v.size()))
        return true;
    Trace("Reader::Open", "cannot read " + filename + Reason(f));
    return false;
}

// The first item: the header partition pack, with the operational pattern.
Result_t ReadHeaderPartitionPack(qemos::BufferedFile& f, const byte_t* key, ui64_t length,
                                 const std::string& filename, ItemScan& scan)
{
    if (!IsPartitionKey(key) || key[13] != 2 || length < 88) {
        Trace("Reader::Open", "no header partition: not an MXF file: " + filename);
        return RESULT_FORMAT;
    }
    Bytes v;
    if (!ReadValue(f, length, filename, v))
        return RESULT_READFAIL;
    std::copy(v.begin() + 64, v.begin() + 80, scan.op.begin());
    return RESULT_OK;
}

// A local set of the header metadata (or the cryptographic context), its
// items under the tags the primer in force names.
LocalSet ParseLocalSet(const byte_t* key, const Bytes& v, const Primer& primer)
{
    LocalSet s;
    s.kind = IsCryptoContextKey(key) ? kCryptoContext : key[14];
    std::size_t i = 0;
    while (i + 4 <= v.size()) {
        const ui32_t tag = static_cast<ui32_t>(Get(&v[i], 2));
        const std::size_t n = static_cast<std::size_t>(Get(&v[i + 2], 2));
        if (i + 4 + n > v.size())
            break;
        if (const ui32_t item = ItemTag(tag, primer))
            s.items[item] = Bytes(v.begin() + i + 4, v.begin() + i + 4 + n);
        i += 4 + n;
    }
    return s;
}

// An encrypted triplet: the element it hides is named by its source key,
// the third item.
Result_t ReadTripletPlace(qemos::BufferedFile& f, ui64_t valueAt, ui64_t length, const std::string& filename,
                          ItemScan& scan)
{
    if (length > 0x7fffffffu) {
        Trace("Reader::Open", "encrypted triplet too large in " + filename);
        return RESULT_FORMAT;
    }
    byte_t head[128];
    const std::size_t n = static_cast<std::size_t>(std::min<ui64_t>(length, sizeof head));
    if (!ReadExact(f, head, n)) {
        Trace("Reader::Open", "cannot read " + filename + Reason(f));
        return RESULT_READFAIL;
    }
    std::vector<std::pair<std::size_t, std::size_t>> items;
    if (SplitTriplet(head, n, 3, items) && items[2].second == 16 && IsElementKey(head + items[2].first)) {
        scan.encrypted = true;
        scan.elements[static_cast<ui32_t>(Get(head + items[2].first + 12, 4))].push_back(
            ElementPlace{valueAt, length, true});
    } else {
        Trace("Reader::Open", "encrypted triplet without a source key in " + filename);
    }
    return RESULT_OK;
}

// An item after the header partition pack: a primer pack, a local set, an
// essence element or an encrypted triplet; others are passed over.
Result_t ReadItem(qemos::BufferedFile& f, const byte_t* key, ui64_t valueAt, ui64_t length,
                  const std::string& filename, ItemScan& scan)
{
    Bytes v;
    if (IsPrimerKey(key) && length <= (1u << 24)) {
        if (!ReadValue(f, length, filename, v))
            return RESULT_READFAIL;
        scan.primer = ReadPrimer(v);
    } else if ((IsSetKey(key) || IsCryptoContextKey(key)) && length <= (1u << 24)) {
        if (!ReadValue(f, length, filename, v))
            return RESULT_READFAIL;
        scan.sets.push_back(ParseLocalSet(key, v, scan.primer));
    } else if (IsElementKey(key)) {
        if (length > 0x7fffffffu) {
            Trace("Reader::Open", "essence element too large in " + filename);
            return RESULT_FORMAT;
        }
        scan.elements[static_cast<ui32_t>(Get(key + 12, 4))].push_back(ElementPlace{valueAt, length, false});
    } else if (IsEncryptedTriplet(key)) {
        return ReadTripletPlace(f, valueAt, length, filename, scan);
    }
    return RESULT_OK;
}

// Walks every KLV item of the file, the header partition pack first.
Result_t ScanItems(qemos::BufferedFile& f, ui64_t fileSize, const std::string& filename, ItemScan& scan)
{
    bool sawPartition = false;
    ui64_t pos = 0;
    byte_t key[16];
    ui64_t length = 0;
    while (pos < fileSize) {
        if (!ReadKL(f, key, length)) {
            const bool failed = f.Error() != 0;
            Trace("Reader::Open", (failed ? "cannot read a key or length of " : "broken key or length in ") + filename +
                                      Reason(f));
            return failed ? RESULT_READFAIL : RESULT_FORMAT;
        }
        const ui64_t valueAt = static_cast<ui64_t>(f.Tell());
        if (length > fileSize - valueAt) {
            Trace("Reader::Open", "item runs past the end of " + filename);
            return RESULT_FORMAT;
        }
        const Result_t r = sawPartition ? ReadItem(f, key, valueAt, length, filename, scan)
                                        : ReadHeaderPartitionPack(f, key, length, filename, scan);
        if (r != RESULT_OK)
            return r;
        sawPartition = true;
        pos = valueAt + length;
        if (f.Seek(static_cast<std::int64_t>(pos)) != 0)
            return RESULT_READFAIL;
    }
    if (!sawPartition) {
        Trace("Reader::Open", "empty file " + filename);
        return RESULT_FORMAT;
    }
    return RESULT_OK;
}

// The label set of the operational pattern: the preface's, else the
// header partition pack's.
MXFVersion_t LabelSetOf(const ItemScan& scan)
{
    UL op = scan.op;
    for (const LocalSet& s : scan.sets) {
        if (s.kind == kPreface && s.Item(0x3b09) && s.Item(0x3b09)->size() == 16)
            std::copy(s.Item(0x3b09)->begin(), s.Item(0x3b09)->end(), op.begin());
    }
    if (op == kOpAtomSmpte)
        return LS_MXF_SMPTE;
    if (op == kOpAtomInterop)
        return LS_MXF_INTEROP;
    if (std::equal(op.begin(), op.begin() + 13, kOp1a.begin()) && op[4] == 4)
        return LS_MXF_OP1A;
    return LS_MXF_UNKNOWN;
}

// The sets of the header metadata that the essence descriptor's reader
// takes its facts from beside the descriptor itself.
struct HeaderSets {
    const LocalSet* descriptor = nullptr;
    const LocalSet* j2kSub = nullptr;
    const LocalSet* atmosSub = nullptr;
    bool stereo = false;
    Rational trackRate;  // the edit rate of the first essence track
};

void ReadCryptoContext(const LocalSet& s, WriterInfo& info)
{
    info.EncryptedEssence = true;
    if (const Bytes* b = s.Item(0xffe0); b && b->size() == 16)
        std::copy(b->begin(), b->end(), info.ContextID);
    if (const Bytes* b = s.Item(0xffe4); b && b->size() == 16)
        std::copy(b->begin(), b->end(), info.CryptographicKeyID);
    const Bytes* mic = s.Item(0xffe3);
    info.UsesHMAC = mic && mic->size() == 16 && std::equal(mic->begin(), mic->end(), kHmacSha1.begin());
}

void ReadIdentification(const LocalSet& s, WriterInfo& info)
{
    if (const Bytes* b = s.Item(0x3c01))
        info.CompanyName = FromUtf16(*b);
    if (const Bytes* b = s.Item(0x3c02))
        info.ProductName = FromUtf16(*b);
    if (const Bytes* b = s.Item(0x3c04))
        info.ProductVersion = FromUtf16(*b);
    if (const Bytes* b = s.Item(0x3c05); b && b->size() == 16)
        std::copy(b->begin(), b->end(), info.ProductUUID);
}

// The first timecode component; false for a file without one.
bool ReadTimecodeComponent(const LocalSet& s, TimecodeInfo& timecode)
{
    ui64_t v = 0;
    const bool found = s.Int(0x1501, timecode.StartTimecode);
    if (s.Int(0x1502, v))
        timecode.RoundedTimecodeBase = static_cast<ui32_t>(v);
    if (s.Int(0x1503, v))
        timecode.DropFrame = v != 0;
    return found;
}

bool IsDescriptorKind(byte_t kind)
{
    return kind == kRgba || kind == kCdci || kind == kWave || kind == kAes3 || kind == kMpeg2Video ||
           kind == kTimedText || kind == kDcData;
}

// The writer's identification, the cryptographic context, the asset id and
// the timecode into the reader's facts; the sets the descriptor's reader
// needs into `header` (the descriptor of a kind this layer reads). A track
// file holds one essence: a header that describes several (an OP1a file of
// pictures and sound, which GStreamer's mxfmux lists sound first) names no
// descriptor, so that the file is not taken for a track file of its first.
void ReadHeaderSets(const std::vector<LocalSet>& sets, Reader& reader, HeaderSets& header)
{
    int descriptors = 0;
    for (const LocalSet& s : sets) {
        if (IsDescriptorKind(s.kind))
            ++descriptors;
        ui64_t number = 0;
        switch (s.kind) {
        case kCryptoContext: ReadCryptoContext(s, reader.info); break;
        case kIdentification: ReadIdentification(s, reader.info); break;
        case kJp2kSub: header.j2kSub = &s; break;
        case kAtmosSub: header.atmosSub = &s; break;
        case kStereoscopic: header.stereo = true; break;
        case kTrack:
            if (s.Int(0x4804, number) && number != 0 && header.trackRate.Denominator == 0)
                s.Rat(0x4b01, header.trackRate);
            break;
        case kSourcePackage:
            if (const Bytes* b = s.Item(0x4401); b && b->size() == 32)
                std::copy(b->begin() + 16, b->end(), reader.info.AssetUUID);
            break;
        case kTimecode:
            if (!reader.hasTimecode)
                reader.hasTimecode = ReadTimecodeComponent(s, reader.timecode);
            break;
        default:
            if (IsDescriptorKind(s.kind) && !header.descriptor)
                header.descriptor = &s;
            break;
        }
    }
    if (descriptors > 1)
        header.descriptor = nullptr;
}

// The JPEG 2000 sub-descriptor: the image and tile sizes, the components
// and the default coding style and quantization.
void ReadJpeg2000SubDescriptor(const LocalSet& sub, EssenceInfo& essence)
{
    ui64_t v = 0;
    if (sub.Int(0xe101, v))
        essence.rsize = static_cast<ui32_t>(v);
    if (sub.Int(0xe102, v))
        essence.xsize = static_cast<ui32_t>(v);
    if (sub.Int(0xe103, v))
        essence.ysize = static_cast<ui32_t>(v);
    const Bytes* sizing = sub.Item(0xe10b);
    if (sub.Int(0xe104, v) && v >= 1 && v <= 3 && sizing && sizing->size() == 8 + 3 * v &&
        Get(sizing->data(), 4) == v && Get(sizing->data() + 4, 4) == 3) {
        essence.csize = static_cast<ui32_t>(v);
        for (ui32_t c = 0; c < essence.csize; ++c)
            std::memcpy(essence.components[c], sizing->data() + 8 + 3 * c, 3);
    }
    if (const Bytes* b = sub.Item(0xe10c); b && b->size() <= 42)
        essence.codingStyle = *b;
    if (const Bytes* b = sub.Item(0xe10d); b && b->size() <= 258)
        essence.quantization = *b;
}

// What a descriptor's reader sees beside its descriptor.
struct DescriptorContext {
    const std::vector<LocalSet>& sets;
    const HeaderSets& header;
    const std::string& filename;
};

// RGBA and CDCI descriptors: JPEG 2000 pictures, mono or stereoscopic.
void ReadJpeg2000Descriptor(const LocalSet& d, const DescriptorContext& c, EssenceInfo& essence)
{
    ui64_t v = 0;
    const Bytes* container = d.Item(0x3004);
    if (!container || container->size() != 16 || (*container)[12] != 2 || (*container)[13] != 0x0c) {
        Trace("Reader::Open", "picture essence is not JPEG 2000 in " + c.filename);
        essence.type = ESS_UNKNOWN;
    } else {
        essence.type = c.header.stereo ? ESS_JPEG_2000_S : ESS_JPEG_2000;
    }
    if (d.Int(0x3203, v))
        essence.width = static_cast<ui32_t>(v);
    if (d.Int(0x3202, v))
        essence.height = static_cast<ui32_t>(v);
    d.Rat(0x320e, essence.aspect);
    if (d.kind == kRgba && d.Int(0x3406, v))
        essence.maxRef = static_cast<int32_t>(v);
    if (d.kind == kRgba && d.Int(0x3407, v))
        essence.minRef = static_cast<int32_t>(v);
}

// The wrapping a generic container label names for sound (ST 382): 1
// frame-wrapped, 2 clip-wrapped, 0 no sound mapping of the generic container.
int SoundWrapping(const byte_t* l)
{
    static const byte_t gc[13] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0, 0x0d, 0x01, 0x03, 0x01, 0x02};
    if (!std::equal(l, l + 7, gc) || !std::equal(l + 8, l + 13, gc + 8) || l[13] != 0x06)
        return 0;
    return l[14] == 0x01 || l[14] == 0x03 ? 1 : l[14] == 0x02 || l[14] == 0x04 ? 2 : 0;
}

// Wave and AES3 descriptors: PCM at 48 or 96 kHz; clip-wrapped as the
// descriptor's container label says, else the first sound mapping the
// Preface lists.
void ReadSoundDescriptor(const LocalSet& d, const DescriptorContext& c, EssenceInfo& essence)
{
    int wrapping = 0;
    if (const Bytes* b = d.Item(0x3004); b && b->size() == 16)
        wrapping = SoundWrapping(b->data());
    for (const LocalSet& s : c.sets) {
        const Bytes* list = s.kind == kPreface ? s.Item(0x3b0a) : nullptr;
        for (std::size_t at = 8; wrapping == 0 && list && at + 16 <= list->size(); at += 16)
            wrapping = SoundWrapping(list->data() + at);
    }
    essence.clipWrapped = wrapping == 2;
    ui64_t v = 0;
    d.Rat(0x3d03, essence.samplingRate);
    if (d.Int(0x3d02, v))
        essence.locked = static_cast<ui32_t>(v);
    if (d.Int(0x3d07, v))
        essence.channels = static_cast<ui32_t>(v);
    if (d.Int(0x3d01, v))
        essence.bits = static_cast<ui32_t>(v);
    if (d.Int(0x3d0a, v))
        essence.blockAlign = static_cast<ui32_t>(v);
    if (d.Int(0x3d09, v))
        essence.avgBps = static_cast<ui32_t>(v);
    // The channel assignment label; files written before it was a label
    // hold the configuration number under 0x8010.
    if (const Bytes* b = d.Item(0x3d32); b && b->size() == 16) {
        for (std::size_t n = 0; n < std::size(kChannelConfigurations); ++n)
            if (std::equal(b->begin(), b->begin() + 7, kChannelConfigurations[n].begin()) &&
                std::equal(b->begin() + 8, b->end(), kChannelConfigurations[n].begin() + 8))
                essence.channelFormat = static_cast<ui32_t>(n + 1);
    } else if (d.Int(0x8010, v)) {
        essence.channelFormat = static_cast<ui32_t>(v);
    }
    if (essence.samplingRate == Rational(48000, 1))
        essence.type = ESS_PCM_24b_48k;
    else if (essence.samplingRate == Rational(96000, 1))
        essence.type = ESS_PCM_24b_96k;
}

void ReadMpeg2Descriptor(const LocalSet& d, const DescriptorContext&, EssenceInfo& essence)
{
    essence.type = ESS_MPEG2_VES;
    const std::pair<ui32_t, ui32_t EssenceInfo::*> items[] = {
        {0x3203, &EssenceInfo::width},          {0x3202, &EssenceInfo::height},
        {0x320c, &EssenceInfo::frameLayout},    {0x3301, &EssenceInfo::componentDepth},
        {0x3302, &EssenceInfo::hsub},           {0x3308, &EssenceInfo::vsub},
        {0x8001, &EssenceInfo::bitRate},        {0x8002, &EssenceInfo::profileAndLevel},
        {0x8003, &EssenceInfo::codedContentType}, {0x8004, &EssenceInfo::lowDelay},
    };
    ui64_t v = 0;
    for (const auto& item : items)
        if (d.Int(item.first, v))
            essence.*item.second = static_cast<ui32_t>(v);
    d.Rat(0x320e, essence.aspect);
}

// The timed-text descriptor: the document's resource id, encoding and
// namespace, and its ancillary resources, one sub-descriptor each in the
// order they follow the document; files written before held them as one
// list (0x6204).
void ReadTimedTextDescriptor(const LocalSet& d, const DescriptorContext& c, EssenceInfo& essence)
{
    essence.type = ESS_TIMED_TEXT;
    if (const Bytes* b = d.Item(0xe201); b && b->size() == 16)
        std::copy(b->begin(), b->end(), essence.resourceId);
    if (const Bytes* b = d.Item(0xe202))
        essence.encodingName = FromUtf16(*b);
    if (const Bytes* b = d.Item(0xe203))
        essence.namespaceName = FromUtf16(*b);
    for (const LocalSet& r : c.sets) {
        const Bytes* id = r.Item(0xe205);
        if (r.kind != kTimedTextResource || !id || id->size() != 16)
            continue;
        std::array<byte_t, 16> resource;
        std::copy(id->begin(), id->end(), resource.begin());
        const std::string mime = r.Item(0xe206) ? FromUtf16(*r.Item(0xe206)) : std::string();
        int type = 0;
        for (int t = 1; t < 3; ++t)
            if (mime == kMimeTypes[t])
                type = t;
        const bool again = std::any_of(essence.resources.begin(), essence.resources.end(),
                                       [&resource](const auto& e) { return e.first == resource; });
        if (!again)  // a repeated header names it again
            essence.resources.emplace_back(resource, type);
    }
    const Bytes* list = d.Item(0x6204);
    if (essence.resources.empty() && list && list->size() >= 8 && Get(list->data() + 4, 4) == 17 &&
        Get(list->data(), 4) == (list->size() - 8) / 17 && (list->size() - 8) % 17 == 0) {
        for (std::size_t at = 8; at < list->size(); at += 17) {
            std::array<byte_t, 16> id;
            std::copy(list->begin() + at, list->begin() + at + 16, id.begin());
            essence.resources.emplace_back(id, (*list)[at + 16]);
        }
    }
}

// The data descriptor: Dolby Atmos with its sub-descriptor, or data of
// another coding.
void ReadDataDescriptor(const LocalSet& d, const DescriptorContext& c, EssenceInfo& essence)
{
    const LocalSet* atmos = c.header.atmosSub;
    essence.type = atmos ? ESS_DCDATA_DOLBY_ATMOS : ESS_DCDATA_UNKNOWN;
    if (const Bytes* b = d.Item(0x3e01); b && b->size() == 16)
        std::copy(b->begin(), b->end(), essence.dataEssenceCoding);
    if (!atmos)
        return;
    essence.atmos = true;
    ui64_t v = 0;
    if (atmos->Int(0x6311, v))
        essence.firstFrame = static_cast<ui32_t>(v);
    if (atmos->Int(0x6312, v))
        essence.maxChannelCount = static_cast<ui32_t>(v);
    if (atmos->Int(0x6313, v))
        essence.maxObjectCount = static_cast<ui32_t>(v);
    if (const Bytes* b = atmos->Item(0x6314); b && b->size() == 16)
        std::copy(b->begin(), b->end(), essence.atmosId);
    if (atmos->Int(0x6315, v))
        essence.atmosVersion = static_cast<ui32_t>(v);
}

// The descriptor kinds this layer reads: each with its reader and the item
// class of the essence elements it describes (ST 379-1: 0x15 picture, 0x16
// sound, 0x17 data).
struct DescriptorKind {
    byte_t kind;
    void (*read)(const LocalSet&, const DescriptorContext&, EssenceInfo&);
    ui32_t elementClass;
};

const DescriptorKind kDescriptorKinds[] = {
    {kRgba, ReadJpeg2000Descriptor, 0x15},   {kCdci, ReadJpeg2000Descriptor, 0x15},
    {kWave, ReadSoundDescriptor, 0x16},      {kAes3, ReadSoundDescriptor, 0x16},
    {kMpeg2Video, ReadMpeg2Descriptor, 0x15}, {kTimedText, ReadTimedTextDescriptor, 0x17},
    {kDcData, ReadDataDescriptor, 0x17},
};

// The essence facts of the descriptor, its rates and duration, and the JPEG
// 2000 sub-descriptor; the item class of the elements it describes.
ui32_t ReadEssence(const DescriptorContext& c, EssenceInfo& essence)
{
    const LocalSet& d = *c.header.descriptor;
    ui64_t v = 0;
    d.Rat(0x3001, essence.sampleRate);
    essence.editRate = essence.sampleRate;
    if (c.header.trackRate.Numerator > 0 && c.header.trackRate.Denominator > 0)
        essence.editRate = c.header.trackRate;
    if (c.header.j2kSub)
        ReadJpeg2000SubDescriptor(*c.header.j2kSub, essence);
    if (d.Int(0x3002, v))
        essence.duration = static_cast<ui32_t>(std::min<ui64_t>(v, 0xffffffffu));
    for (const DescriptorKind& k : kDescriptorKinds)
        if (k.kind == d.kind) {
            k.read(d, c, essence);
            return k.elementClass;
        }
    return 0;
}

// The integrity value of an encrypted triplet's value: it covers the
// triplet up to itself, and the triplet must belong to the track file of
// the asset id at the place of frame frameNumber.
Result_t CheckIntegrity(const Bytes& value, ui32_t frameNumber, const byte_t* assetId, HMACContext& hmac,
                        const std::string& where)
{
    std::vector<std::pair<std::size_t, std::size_t>> all;
    byte_t mic[HMAC_SIZE];
    const bool hasMic = SplitTriplet(value.data(), value.size(), 8, all) && all[7].second == HMAC_SIZE;
    const std::size_t covered = hasMic ? all[7].first - 4 : 0;
    if (!hasMic || all[7].first < 4 || (value[all[7].first - 4] != 0x83)) {
        Trace("Reader::ReadFrame", "no integrity value at " + where);
        return RESULT_HMACFAIL;
    }
    std::memcpy(mic, value.data() + all[7].first, HMAC_SIZE);
    hmac.Reset();
    if (ASDCP_FAILURE(hmac.Update(value.data(), static_cast<ui32_t>(covered))) || ASDCP_FAILURE(hmac.Finalize())) {
        Trace("Reader::ReadFrame", "cannot compute the integrity value of " + where);
        return RESULT_HMACFAIL;
    }
    const bool sameFile = all[5].second == 16 && std::memcmp(value.data() + all[5].first, assetId, 16) == 0;
    const bool samePlace = Get(value.data() + all[6].first, 8) == static_cast<ui64_t>(frameNumber) + 1;
    if (ASDCP_FAILURE(hmac.TestHMACValue(mic)) || !sameFile || !samePlace) {
        Trace("Reader::ReadFrame", "integrity check failed at " + where);
        return RESULT_HMACFAIL;
    }
    return RESULT_OK;
}

}  // namespace

Reader::~Reader() { Close(); }

void Reader::Close()
{
    if (mFile)
        mFile->Close();
    mFile.reset();
    mFrames.clear();
}

Result_t Reader::Open(const std::string& filename)
{
    Close();
    essence = EssenceInfo();
    info = WriterInfo();
    info.LabelSetType = LS_MXF_UNKNOWN;
    timecode = TimecodeInfo();
    hasTimecode = false;
    encrypted = false;
    mFile.reset(new qemos::BufferedFile);
    if (mFile->Open(filename, qemos::BufferedFile::ReadOnly) != 0) {
        Trace("Reader::Open", "cannot open " + filename + Reason(*mFile));
        mFile.reset();
        return RESULT_FILEOPEN;
    }
    std::int64_t size = 0;
    if (mFile->Size(&size) != 0) {
        Trace("Reader::Open", "cannot read the size of " + filename + Reason(*mFile));
        Close();
        return RESULT_READFAIL;
    }
    ItemScan scan;
    const Result_t scanned = ScanItems(*mFile, static_cast<ui64_t>(size), filename, scan);
    if (scanned != RESULT_OK) {
        Close();
        return scanned;
    }
    encrypted = scan.encrypted;
    info.LabelSetType = LabelSetOf(scan);
    HeaderSets header;
    ReadHeaderSets(scan.sets, *this, header);
    if (!header.descriptor) {
        Trace("Reader::Open", "no essence descriptor in " + filename);
        Close();
        return RESULT_FORMAT;
    }
    const ui32_t wantedClass = ReadEssence(DescriptorContext{scan.sets, header, filename}, essence);
    for (auto& e : scan.elements) {
        if ((e.first >> 24) == wantedClass) {
            mFrames = std::move(e.second);
            break;
        }
    }
    return RESULT_OK;
}

Result_t Reader::FillWriterInfo(WriterInfo& out, const char* function) const
{
    if (!IsOpen()) {
        Trace(function, "not open");
        return RESULT_INIT;
    }
    out = info;
    return RESULT_OK;
}

Result_t Reader::ReadTimecode(TimecodeInfo& out, const char* function) const
{
    if (!IsOpen() || !hasTimecode) {
        Trace(function, "no timecode component");
        return RESULT_FAIL;
    }
    out = timecode;
    return RESULT_OK;
}

Result_t Reader::ReadFrame(ui32_t frameNumber, FrameBuffer& frame, AESDecContext* dec, HMACContext* hmac) const
{
    if (!mFile) {
        Trace("Reader::ReadFrame", "not open");
        return RESULT_INIT;
    }
    if (frameNumber >= mFrames.size()) {
        Trace("Reader::ReadFrame", "frame " + std::to_string(frameNumber) + " out of range");
        return RESULT_RANGE;
    }
    const Frame& f = mFrames[frameNumber];
    frame.SourceLength(0);
    frame.PlaintextOffset(0);
    if (f.triplet)
        return ReadTriplet(frameNumber, f, frame, dec, hmac);
    if (f.length > frame.Capacity()) {
        Trace("Reader::ReadFrame", "frame buffer too small");
        return RESULT_SMALLBUF;
    }
    if (!ReadExactAt(*mFile, f.offset, frame.Data(), static_cast<std::size_t>(f.length))) {
        Trace("Reader::ReadFrame", "cannot read frame " + std::to_string(frameNumber) + Reason(*mFile));
        return RESULT_READFAIL;
    }
    frame.Size(static_cast<ui32_t>(f.length));
    frame.FrameNumber(frameNumber);
    return RESULT_OK;
}

Result_t Reader::ReadPart(ui32_t n, ui64_t offset, ui32_t size, FrameBuffer& frame) const
{
    if (!mFile) {
        Trace("Reader::ReadFrame", "not open");
        return RESULT_INIT;
    }
    if (n >= mFrames.size() || offset > mFrames[n].length || size > mFrames[n].length - offset) {
        Trace("Reader::ReadFrame", "bytes " + std::to_string(offset) + " to " + std::to_string(offset + size) +
                                       " lie outside element " + std::to_string(n));
        return RESULT_RANGE;
    }
    if (mFrames[n].triplet) {
        Trace("Reader::ReadFrame", "an encrypted clip-wrapped element is not read in parts");
        return RESULT_FORMAT;
    }
    if (size > frame.Capacity()) {
        Trace("Reader::ReadFrame", "frame buffer too small");
        return RESULT_SMALLBUF;
    }
    frame.SourceLength(0);
    frame.PlaintextOffset(0);
    if (!ReadExactAt(*mFile, mFrames[n].offset + offset, frame.Data(), size)) {
        Trace("Reader::ReadFrame", "cannot read element " + std::to_string(n) + Reason(*mFile));
        return RESULT_READFAIL;
    }
    frame.Size(size);
    return RESULT_OK;
}

Result_t Reader::ReadTriplet(ui32_t frameNumber, const Frame& f, FrameBuffer& frame, AESDecContext* dec,
                             HMACContext* hmac) const
{
    const std::string where = "frame " + std::to_string(frameNumber);
    Bytes value(static_cast<std::size_t>(f.length));
    if (!ReadExactAt(*mFile, f.offset, value.data(), value.size())) {
        Trace("Reader::ReadFrame", "cannot read " + where + Reason(*mFile));
        return RESULT_READFAIL;
    }
    std::vector<std::pair<std::size_t, std::size_t>> items;
    if (!SplitTriplet(value.data(), value.size(), 7, items) || items[1].second != 8 || items[3].second != 8 ||
        items[4].second < 2 * CBC_BLOCK_SIZE || items[6].second != 8) {
        Trace("Reader::ReadFrame", "broken encrypted triplet at " + where);
        return RESULT_FORMAT;
    }
    const ui64_t plaintextOffset = Get(value.data() + items[1].first, 8);
    const ui64_t sourceLength = Get(value.data() + items[3].first, 8);
    const byte_t* source = value.data() + items[4].first;
    const std::size_t sourceSize = items[4].second;
    const std::size_t cipherSize = sourceSize - 2 * CBC_BLOCK_SIZE;
    if (plaintextOffset > sourceLength || sourceLength > 0x7fffffffu || plaintextOffset > cipherSize ||
        (cipherSize - plaintextOffset) % CBC_BLOCK_SIZE != 0 || cipherSize - plaintextOffset < sourceLength - plaintextOffset) {
        Trace("Reader::ReadFrame", "inconsistent lengths in the encrypted triplet at " + where);
        return RESULT_FORMAT;
    }
    if (dec) {
        if (sourceLength > frame.Capacity()) {
            Trace("Reader::ReadFrame", "frame buffer too small");
            return RESULT_SMALLBUF;
        }
        byte_t check[CBC_BLOCK_SIZE];
        if (ASDCP_FAILURE(dec->SetIVec(source)) || ASDCP_FAILURE(dec->DecryptBlock(source + 16, check, 16))) {
            Trace("Reader::ReadFrame", "cannot decrypt " + where);
            return RESULT_FAIL;
        }
        if (std::memcmp(check, kCheckValue, 16) != 0) {
            Trace("Reader::ReadFrame", "check value does not decrypt: wrong key for " + where);
            return RESULT_CHECKFAIL;
        }
        const std::size_t po = static_cast<std::size_t>(plaintextOffset);
        Bytes plain(cipherSize - po);
        if (ASDCP_FAILURE(dec->DecryptBlock(source + 32 + po, plain.data(), static_cast<ui32_t>(plain.size())))) {
            Trace("Reader::ReadFrame", "cannot decrypt " + where);
            return RESULT_FAIL;
        }
        std::memcpy(frame.Data(), source + 32, po);
        std::memcpy(frame.Data() + po, plain.data(), static_cast<std::size_t>(sourceLength) - po);
        frame.Size(static_cast<ui32_t>(sourceLength));
    } else {
        // Without a key the encrypted source is what the caller gets.
        if (sourceSize > frame.Capacity()) {
            Trace("Reader::ReadFrame", "frame buffer too small");
            return RESULT_SMALLBUF;
        }
        std::memcpy(frame.Data(), source, sourceSize);
        frame.Size(static_cast<ui32_t>(sourceSize));
    }
    frame.FrameNumber(frameNumber);
    frame.SourceLength(static_cast<ui32_t>(sourceLength));
    frame.PlaintextOffset(static_cast<ui32_t>(plaintextOffset));
    if (!hmac)
        return RESULT_OK;
    return CheckIntegrity(value, frameNumber, info.AssetUUID, *hmac, where);
}

}  // namespace Track
}  // namespace ASDCP
