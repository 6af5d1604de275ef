// The channel status record of the media engine and its text form.
//
// A channel's status travels as one comma-separated option string of
// key=value items (qemcore/OmekOption.h): what the channel does (state,
// operation, operation mode), which server and channel it is, who controls
// it, which clip is loaded, where the output stands, how many frames were
// dropped, its channel group and the server's storage and reference status.
// ChannelState::Parse reads such a text; the writers (AddOption*, the Add*
// key writers and the ToOmekOption forms) compose one, the first call with
// withComma false, stopping at the first writer that returns false.
//
// Parsing never fails: absent keys leave fields unchanged, unknown key names
// give the table's default, numbers that do not parse read as 0. Nothing here
// locks; a record is used by one thread at a time and the name tables are
// read-only after start-up.
#pragma once

#include "qemcore/NameTable.h"
#include "qemcore/OmekTcType.h"

#include <QDateTime>
#include <QDomNode>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QemCore {

// Item writers. Each appends one item, starting with "," when withComma is
// set; an item is cut to 2047 characters.
bool AddOptionInt64(std::string& out, std::int64_t value, const char* key, bool withComma);
bool AddOptionInt(std::string& out, std::int32_t value, const char* key, bool withComma);
// The text as it is: unquoted, unescaped.
bool AddOptionWord(std::string& out, const std::string& value, const char* key, bool withComma);
// The text trigraph-escaped in double quotes; false when it had to be cut.
bool AddOptionText(std::string& out, const std::string& value, const char* key, bool withComma);
// key=[v0,v1,...]
bool AddOptionInt64Array(std::string& out, const std::vector<std::int64_t>& values, const char* key, bool withComma);

// Group member colours as text: "RRGGBB" in upper-case hexadecimal. Reading
// gives the opaque colour, or opaque black for text without three pairs.
std::string ColorToText(std::uint32_t argb);
std::uint32_t TextToColor(const char* text);
std::uint32_t TextToColor(const QString& text);

struct ChannelStateServer {
    std::uint16_t port = 0;
    std::string ip;
    std::string address;  // "tcp:" + ip + ":" + port once an ip was set
    std::string peerName;
    std::string channelName;
    std::int32_t channel = 0;

    void SetAddress(const std::string& newIp, std::uint16_t newPort);
};

struct ChannelStateGroupMember {
    QUrl address;
    std::uint32_t color = 0xFF000000;  // ARGB
    // The address as it was read, kept for an address that QUrl cannot parse
    // ("tcp://h:99999"), so that writing the group back keeps the text
    // instead of an empty one.
    QString addressText;

    // Takes the address from text: the URL, and the text itself.
    void SetAddress(const QString& text);
    // The address as text: the URL's text, else the text that was read.
    QString AddressText() const;
};

struct ChannelStateGroupInfo {
    enum eType : std::int32_t { None = 0, AB = 1, Clone = 2, Ostrel = 3 };

    // A group of another type than None has at least two members, masterIndex
    // below the member count and ownIndex below it or -1; a group of type
    // None has no members, masterIndex 0 and ownIndex -1.
    eType type = None;
    std::uint32_t masterIndex = 0;
    std::int32_t ownIndex = -1;
    std::string name;
    std::vector<ChannelStateGroupMember> members;

    void Reset();
    // Refuses (false, nothing changed) what would break the invariant; type
    // None clears the members (the name stays).
    bool Set(eType newType, const std::vector<ChannelStateGroupMember>& newMembers, std::uint32_t newMaster,
             std::int32_t newOwn);

    // XML form below node: attributes grouptype, groupmasterindex,
    // groupownindex (unsigned: -1 is 4294967295), groupname, and a child
    // groupmembers with one groupmember per member (groupmemberaddress,
    // groupmembercolor).
    void ReadXml(const QDomNode& node);
    void WriteXml(const QDomNode& node) const;

    // The gi* keys. FromOmekOption drops a group that breaks the invariant to
    // type None (false).
    static bool FromOmekOption(const char* text, ChannelStateGroupInfo& group);
    static bool ToOmekOption(std::string& out, const ChannelStateGroupInfo& group, bool withComma);

    // "none", "ab", "clone", "ostrel".
    static const NameTable& TypeKeyNames();
};

struct ChannelStateProtocol {
    enum eType : std::int32_t {
        Unknown = 0,
        Mos = 1,
        Fims = 2,
        Rs422Slave = 4,
        VdcpSlave = 5,
        OstrelLegacy = 6,
    };

    eType type = OstrelLegacy;
    std::string display = "OSTREL";
    std::string version;

    // The type from its key name (default OstrelLegacy) and the display text,
    // or the type's translated display name when the text is empty.
    void Set(const char* keyName, const char* displayText);

    static const NameTable& TypeKeyNames();
    static const NameTable& TypeDisplayNames();
};

struct ChannelStateControl {
    std::string userPeerName;
    std::string userIp;
    std::string userName;
    ChannelStateProtocol protocol;
};

// Dropped frames of the output; one list entry per additional destination.
struct Drops {
    std::int64_t videoDrops = 0;
    std::int64_t audioDrops = 0;
    std::int64_t ancDrops = 0;
    std::vector<std::int64_t> multiDestVideoDrops;
    std::vector<std::int64_t> multiDestAudioDrops;

    void Reset();
    // The nested drops text (the unescaped value of "osdrops"). Always true.
    bool FromOmekOption(const char* text);
    // Appends the nested drops text, starting with ",".
    bool ToOmekOption(std::string& out) const;
};

struct ChannelStateClip {
    std::string name;
    std::string format;
    std::string formatDisplay;
    std::int32_t pixelType = 0;
    std::int64_t in = -1;
    std::int64_t out = -1;
    std::int64_t droppedVideo = 0;
    std::int64_t droppedAudio = 0;
    std::int32_t tcType = OmekTcInternal;
    std::string tcDisplay = "Internal TC";
    double outputFps = 0.0;
    double outputSpeed = 0.0;
    Drops drops;
    std::int64_t outputIn = -1;
    std::int64_t outputOut = -1;

    void SetTcType(const char* keyName, const char* displayText);
};

struct ChannelStateStatus {
    std::vector<std::pair<std::int64_t, std::int64_t>> storage;
    QDateTime serverLocalTime;
    bool refSync = false;
    bool valid = false;  // the last parse found at least one status key

    void Reset();
    static bool FromOmekOption(const char* text, ChannelStateStatus& status);
    static bool ToOmekOption(std::string& out, const ChannelStateStatus& status, bool withComma);
};

class ChannelState {
public:
    enum eOpMode : std::int32_t { OpModeUnknown = 0, Playout = 1, Ingest = 2, Transform = 3, VtrEmulation = 4, EditTool = 5 };
    enum eState : std::int32_t { StateUnknown = 0, Zombie = 1, Offline = 2, InUse = 3, Free = 4, Init = 5 };
    enum eOperation : std::int32_t {
        OperationUnknown = 0,
        Stop = 1,
        Play = 2,
        Shuffle = 3,
        FieldStepping = 4,
        FrameStepping = 5,
        Record = 6,
        Preview = 7,
        Transcode = 8,
        Transwrap = 9,
    };

    eOpMode opMode = OpModeUnknown;
    eState state = Offline;
    eOperation operation = OperationUnknown;
    std::string opModeDisplay = "---";
    std::string stateDisplay = "OFFLINE";
    std::string operationDisplay = "---";
    ChannelStateServer server;
    ChannelStateGroupInfo group;
    ChannelStateControl control;
    ChannelStateClip clip;
    ChannelStateStatus status;

    // Reads a status text into the record; fields whose keys are absent keep
    // their values. Always true.
    bool Parse(const char* text);

    // An enumerated field from its key name (the table's default when
    // unknown) and a display text (the translated display name when empty).
    void SetState(const char* keyName, const char* displayText);
    void SetOperation(const char* keyName, const char* displayText);
    void SetOpMode(const char* keyName, const char* displayText);

    // Key writers.
    static bool AddOpMode(std::string& out, const std::string& keyName, bool withComma);
    static bool AddProtocolType(std::string& out, const std::string& keyName, bool withComma);
    static bool AddChannelName(std::string& out, const std::string& value, bool withComma);
    static bool AddProtocolVersion(std::string& out, const std::string& value, bool withComma);
    static bool AddClipName(std::string& out, const std::string& value, bool withComma);
    static bool AddClipFormat(std::string& out, const std::string& value, bool withComma);
    static bool AddClipFormatDisplay(std::string& out, const std::string& value, bool withComma);
    static bool AddClipPixelType(std::string& out, std::int32_t value, bool withComma);
    static bool AddClipIn(std::string& out, std::int64_t value, bool withComma);
    static bool AddClipOut(std::string& out, std::int64_t value, bool withComma);
    static bool AddOutputIn(std::string& out, std::int64_t value, bool withComma);
    static bool AddOutputOut(std::string& out, std::int64_t value, bool withComma);
    static bool AddTcType(std::string& out, const std::string& keyName, bool withComma);
    static bool AddOperation(std::string& out, const std::string& keyName, bool withComma);
    // The user's names are bare words, trigraph-escaped.
    static bool AddUserName(std::string& out, const std::string& value, bool withComma);
    static bool AddUserPeerName(std::string& out, const std::string& value, bool withComma);
    static bool AddUserIp(std::string& out, const std::string& value, bool withComma);
    // Always starts with ",": the nested drops text, escaped once more.
    static bool AddDrops(std::string& out, const Drops& drops);

    static const NameTable& StateKeyNames();
    static const NameTable& StateDisplayNames();
    static const NameTable& OperationKeyNames();
    static const NameTable& OperationDisplayNames();
    static const NameTable& OpModeKeyNames();
    static const NameTable& OpModeDisplayNames();
};

}  // namespace QemCore
