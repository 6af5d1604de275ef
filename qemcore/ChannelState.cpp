/*
 * Converts the state of a channel between its records and a flat text of key=value items separated
 * by commas, and keeps group data in XML as well. Parse updates the records in place: a key that
 * is absent mostly leaves the earlier value standing, so a text may carry only part of the state.
 * The writers append one item each to a string, and the caller omits the comma for the first.
 * Enumerations travel as key names from the tables, while display texts are for people. Drop
 * counts form a text of their own, escaped and nested inside one item.
 */
#include "qemcore/ChannelState.h"

#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"
#include "qemcore/XmlArchive.h"

#include "qemcore/QemCoreLog.h"

#include <QCoreApplication>
#include <QStringList>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace QemCore {

namespace {

// Text and raw values are extracted into scratch buffers of this size.
const int kScratch = 16384;
// Every item is formatted in a buffer of this size.
const int kItem = 2048;

// Looks the text up in the "QObject" translation context; when no translation is installed, Qt
// returns the source text itself.
std::string Translated(const std::string& text)
{
    return QCoreApplication::translate("QObject", text.c_str()).toUtf8().toStdString();
}

// The unescaped text of key; false when absent or when it does not fit.
bool TextOf(const char* text, const char* key, std::string& value)
{
    // One buffer per thread keeps 16 KB off the stack without letting parallel parses overwrite
    // each other. The result is copied to value before the next call reuses the buffer. On failure
    // value is not touched, which lets Parse pass its fields directly.
    static thread_local char scratch[kScratch];
    if (!OmekOptionTri(key, scratch, kScratch, text))
        return false;
    value = scratch;
    return true;
}

// The value of key as it stands (no unescaping), cut to 16383 bytes.
bool RawOf(const char* text, const char* key, std::string& value)
{
    static thread_local char scratch[kScratch];
    if (!OmekOption(key, scratch, kScratch, text))
        return false;
    value = scratch;
    return true;
}

bool Has(const char* text, const char* key)
{
    // Tests for presence alone, so that a key with an unusable value can be told from a missing
    // one.
    const char* value = nullptr;
    return OmekGetOptionValue(key, value, text);
}

void AppendItem(std::string& out, const char* item)
{
    // The bound keeps the scan inside an item buffer of kItem bytes.
    out.append(item, strnlen(item, kItem - 1));
}

std::vector<std::string> SplitDropEmpty(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    // For "a||b" the pieces are "a", an empty one that is dropped, and "b". After the last piece
    // begin is size + 1, which ends the loop; an empty text gives no pieces.
    while (begin <= text.size()) {
        size_t end = text.find(separator, begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin)
            parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

std::string JoinNumbers(const std::vector<std::int64_t>& values)
{
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

// The nested drops text's list item: key="<escaped numbers>".
bool AppendDropList(std::string& out, const char* key, const std::vector<std::int64_t>& values)
{
    std::string escaped;
    const std::string list = JoinNumbers(values);
    bool ok = ToTrigraph(escaped, list);
    // After a failed escape the key is still written, with an empty value, so the items around it
    // stay readable; the false result reports the loss.
    if (!ok) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          QEMCORE_DROPS_SOURCE "QemCore::Drops::ToOmekOption - !QemCore::ToTrigraph( option + n, "
                          "option_size - n - 1, GetData( rValue ), GetSize( rValue ) )");
        escaped.clear();
    }
    out += ',';
    out += key;
    out += "=\"";
    out += escaped;
    out += '"';
    return ok;
}

// Calls the table functions while the statics of the program are initialised, so the tables are
// built then and not at the first lookup. The comma operator discards each result and leaves true.
const bool tablesBuilt = (ChannelState::StateKeyNames(), ChannelState::StateDisplayNames(),
                          ChannelState::OperationKeyNames(), ChannelState::OperationDisplayNames(),
                          ChannelState::OpModeKeyNames(), ChannelState::OpModeDisplayNames(),
                          ChannelStateProtocol::TypeKeyNames(), ChannelStateProtocol::TypeDisplayNames(),
                          ChannelStateGroupInfo::TypeKeyNames(), OmekTcTypeKeyNames(), OmekTcTypeDisplayNames(), true);

}  // namespace

// ---------------------------------------------------------------------------
// Name tables

const NameTable& OmekTcTypeKeyNames()
{
    // SetTcType finds the number for a key name here and uses it to look up the display name, so
    // both tables must give a type the same number.
    static const NameTable table{
        {0, "OmekTcUnknown"},         {1, "OmekTcInternal"},        {2, "OmekTcGeneric"},
        {3, "OmekTcLtc"},             {4, "OmekTcVitc"},            {5, "OmekTcVitc2"},
        {6, "OmekTcVtrtc"},           {7, "OmekTcDvitc"},           {8, "OmekTcDvitc2"},
        {9, "OmekTcDltc"},            {10, "OmekTcFilmData"},       {11, "OmekTcFilmData2"},
        {12, "OmekTcFilmProdData"},   {13, "OmekTcFilmProdData2"},  {14, "OmekTcFilmGeneric"},
        {15, "OmekTcAFilmData"},      {16, "OmekTcAFilmData2"},     {17, "OmekTcAFilmProdData"},
        {18, "OmekTcAFilmProdData2"}, {19, "OmekTcInternalTimeOfDay"}, {20, "OmekTcTimeOfDay"},
        {21, "OmekTcEdgeCode"},       {22, "OmekTcVirtual"},
    };
    return table;
}

const NameTable& OmekTcTypeDisplayNames()
{
    static const NameTable table{
        {0, "Unknown"},          {1, "Internal TC"},   {2, "Generic source TC"},
        {3, "LTC"},              {4, "VITC"},          {5, "VITC2"},
        {6, "VTRTC (RS-422)"},   {7, "DVITC"},         {8, "DVITC2"},
        {9, "DLTC"},             {10, "FilmData"},     {11, "FilmData2"},
        {12, "FilmProdData"},    {13, "FilmProdData2"}, {14, "FilmGeneric"},
        {15, "AFilmData"},       {16, "AFilmData2"},   {17, "AFilmProdData"},
        {18, "AFilmProdData2"},  {19, "Time of day (internal)"}, {20, "Time of day"},
        {21, "EdgeCode"},        {22, "Virtual"},
    };
    return table;
}

const NameTable& ChannelState::StateKeyNames()
{
    // These are the words that Parse matches after "state=", so changing one changes the text
    // format. The display names can change without affecting what is accepted.
    static const NameTable table{{0, "Unknown"}, {1, "Zombie"}, {2, "Offline"},
                                 {3, "InUse"},   {4, "Free"},   {5, "Init"}};
    return table;
}

const NameTable& ChannelState::StateDisplayNames()
{
    // The texts are also the lookup keys for Translated: a reworded entry no longer finds its
    // translation until the translation files follow.
    static const NameTable table{{0, "---"},    {1, "DISCONNECTED"}, {2, "OFFLINE"},
                                 {3, "IN USE"}, {4, "FREE"},         {5, "INIT"}};
    return table;
}

const NameTable& ChannelState::OperationKeyNames()
{
    static const NameTable table{{0, "Unknown"},       {1, "Stop"},          {2, "Play"},   {3, "Shuffle"},
                                 {4, "FieldStepping"}, {5, "FrameStepping"}, {6, "Record"}, {7, "Preview"},
                                 {8, "Transcode"},     {9, "Transwrap"}};
    return table;
}

const NameTable& ChannelState::OperationDisplayNames()
{
    static const NameTable table{{0, "---"},            {1, "STOP"},           {2, "PLAY"},   {3, "SHUFFLE"},
                                 {4, "FIELD STEPPING"}, {5, "FRAME STEPPING"}, {6, "RECORD"}, {7, "PREVIEW"},
                                 {8, "TRANSCODE"},      {9, "TRANSWRAP"}};
    return table;
}

const NameTable& ChannelState::OpModeKeyNames()
{
    static const NameTable table{{0, "Unknown"},   {1, "Playout"},      {2, "Ingest"},
                                 {3, "Transform"}, {4, "VtrEmulation"}, {5, "EditTool"}};
    return table;
}

const NameTable& ChannelState::OpModeDisplayNames()
{
    static const NameTable table{{0, "---"},       {1, "PLAYOUT"},       {2, "INGEST"},
                                 {3, "TRANSFORM"}, {4, "VTR-EMULATION"}, {5, "EDIT-TOOL"}};
    return table;
}

const NameTable& ChannelStateProtocol::TypeKeyNames()
{
    // The key name of 0 is spelled this way on the wire.
    static const NameTable table{{0, "Unknwon"},    {1, "Mos"},       {2, "Fims"},
                                 {4, "Rs422Slave"}, {5, "VdcpSlave"}, {6, "OstrelLegacy"}};
    return table;
}

const NameTable& ChannelStateProtocol::TypeDisplayNames()
{
    // As in the key table, 3 has no entry, so a number is not a position in the table: 4 is the
    // fourth entry, not the fifth.
    static const NameTable table{{0, "---"},          {1, "MOS"},         {2, "FIMS"},
                                 {4, "RS422(SLAVE)"}, {5, "VDCP(SLAVE)"}, {6, "OSTREL"}};
    return table;
}

const NameTable& ChannelStateGroupInfo::TypeKeyNames()
{
    // Written as "gitype". The word "none" is sent too, and tells the reader to drop the group it
    // holds.
    static const NameTable table{{0, "none"}, {1, "ab"}, {2, "clone"}, {3, "ostrel"}};
    return table;
}

// ---------------------------------------------------------------------------
// Writers

bool AddOptionInt64(std::string& out, std::int64_t value, const char* key, bool withComma)
{
    char item[kItem];
    // Key "clipin" with value 25 and a comma gives ",clipin=25".
    std::snprintf(item, sizeof item, "%s%s=%" PRId64, withComma ? "," : "", key, value);
    AppendItem(out, item);
    return true;
}

bool AddOptionInt(std::string& out, std::int32_t value, const char* key, bool withComma)
{
    char item[kItem];
    std::snprintf(item, sizeof item, "%s%s=%d", withComma ? "," : "", key, value);
    AppendItem(out, item);
    return true;
}

bool AddOptionWord(std::string& out, const std::string& value, const char* key, bool withComma)
{
    // The value goes out bare, neither quoted nor escaped. It must therefore be free of commas and
    // equals signs, as the table key names are, or be escaped beforehand as AddEscapedWord does.
    char item[kItem];
    std::snprintf(item, sizeof item, "%s%s=%s", withComma ? "," : "", key, value.c_str());
    AppendItem(out, item);
    return true;
}

bool AddOptionText(std::string& out, const std::string& value, const char* key, bool withComma)
{
    char item[kItem];
    int n = std::snprintf(item, sizeof item, "%s%s=\"", withComma ? "," : "", key);
    // snprintf returns the length the full prefix needs. Beyond 2046 there would be no room left
    // for the closing quote and the terminator.
    if (n < 0 || n > kItem - 2) {
        // Not even the key fits: the item is cut and the value lost.
        item[kItem - 2] = '\0';
        n = kItem - 2;
        std::strcat(item, "\"");
        AppendItem(out, item);
        return false;
    }
    // One byte stays free for the closing quote; an escape that does not fit
    // is left out.
    const bool ok = ToTrigraph(item + n, static_cast<size_t>(kItem - n - 1), value.data(), value.size());
    // ToTrigraph reports only success, so the length is measured. For ",clipname=\"" n is 11,
    // which leaves 2048 - 11 - 1 = 2036 bytes for the text and its terminator. The quote then
    // lands at index 2046 at the latest and the new terminator at 2047, the last byte.
    const size_t length = std::strlen(item);
    item[length] = '"';
    item[length + 1] = '\0';
    AppendItem(out, item);
    return ok;
}

bool AddOptionInt64Array(std::string& out, const std::vector<std::int64_t>& values, const char* key, bool withComma)
{
    // The values 10 and 20 give "[10,20]"; an empty list gives "[]", so the key is present even
    // without values.
    std::string item = std::string(withComma ? "," : "") + key + "=[" + JoinNumbers(values) + "]";
    if (item.size() > static_cast<size_t>(kItem - 1))
        item.resize(kItem - 1);
    out += item;
    return true;
}

std::string ColorToText(std::uint32_t argb)
{
    char text[8];
    // Alpha is dropped: 0x80FF8000 becomes "FF8000", six digits and a terminator in the eight
    // bytes.
    std::snprintf(text, sizeof text, "%02X%02X%02X", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    return text;
}

std::uint32_t TextToColor(const char* text)
{
    unsigned red = 0, green = 0, blue = 0;
    // Each field takes at most two hex digits. "FF8000" gives 255, 128 and 0 and thus 0xFFFF8000:
    // alpha always comes back as FF. A null pointer or fewer than three fields gives opaque black.
    if (!text || std::sscanf(text, "%2X%2X%2X", &red, &green, &blue) != 3)
        return 0xFF000000u;
    return 0xFF000000u + red * 65536u + green * 256u + blue;
}

std::uint32_t TextToColor(const QString& text)
{
    return TextToColor(text.toUtf8().constData());
}

// ---------------------------------------------------------------------------
// Records

void ChannelStateServer::SetAddress(const std::string& newIp, std::uint16_t newPort)
{
    ip = newIp;
    port = newPort;
    // Derived from the two parts, so ip and port have to change through this method or address
    // falls behind them.
    address = "tcp:" + ip + ":" + std::to_string(port);
}

void ChannelStateGroupMember::SetAddress(const QString& text)
{
    // The text is kept beside the URL because QUrl may reject it, and a rejected address must
    // still be written back as it came.
    address = QUrl(text);
    addressText = text;
}

QString ChannelStateGroupMember::AddressText() const
{
    // A valid URL is returned in Qt's own spelling. An invalid one would convert to an empty
    // string, so the original text is used instead, unless that is empty too.
    return address.isValid() || addressText.isEmpty() ? address.toString() : addressText;
}

void ChannelStateGroupInfo::Reset()
{
    type = None;
    members.clear();
    masterIndex = 0;
    ownIndex = -1;
    name.clear();
}

bool ChannelStateGroupInfo::Set(eType newType, const std::vector<ChannelStateGroupMember>& newMembers,
                                std::uint32_t newMaster, std::int32_t newOwn)
{
    // Unlike Reset, this keeps the name: FromOmekOption stores the name first and then calls Set,
    // which must not erase it.
    if (newType == None) {
        type = None;
        members.clear();
        masterIndex = 0;
        ownIndex = -1;
        return true;
    }
    const auto count = static_cast<std::uint32_t>(newMembers.size());
    // The cast folds the range test into one comparison: -1 becomes 4294967295 and needs its
    // exception, and -2 is refused as too large. With two members, master 2 is refused and own
    // index 1 accepted. A refusal changes nothing, as the assignments come later.
    if (count < 2 || newMaster >= count || (static_cast<std::uint32_t>(newOwn) >= count && newOwn != -1))
        return false;
    type = newType;
    members = newMembers;
    masterIndex = newMaster;
    ownIndex = newOwn;
    return true;
}

void ChannelStateGroupInfo::ReadXml(const QDomNode& node)
{
    XmlArchive archive(node, XmlArchive::ForReading);
    if (!archive.IsReading())
        return;
    // Comes after the test of the archive, so a node that cannot be read leaves the group as it
    // was.
    Reset();
    type = static_cast<eType>(archive.ReadInt("grouptype", 0, true));
    masterIndex = archive.ReadUInt("groupmasterindex", 0, true);
    // An own index of -1, for no own member, is stored as 4294967295. The same number is the
    // default, so a missing value also ends as -1.
    ownIndex = static_cast<std::int32_t>(archive.ReadUInt("groupownindex", 0xFFFFFFFFu, true));
    name = archive.ReadString("groupname", std::string(), true);
    if (archive.Enter("groupmembers")) {
        // The loop goes on until there is no further groupmember to enter. The Leave at its end
        // returns to the list; without it the next Enter would search inside the member just read.
        while (archive.Enter("groupmember")) {
            ChannelStateGroupMember member;
            member.SetAddress(QString::fromStdString(archive.ReadString("groupmemberaddress", "", true)));
            // The colour passes through a signed integer with its bits unchanged: opaque black,
            // 0xFF000000, is stored as -16777216.
            member.color = static_cast<std::uint32_t>(archive.ReadInt("groupmembercolor", 0, true));
            members.push_back(member);
            archive.Leave();
        }
        archive.Leave();
    }
}

void ChannelStateGroupInfo::WriteXml(const QDomNode& node) const
{
    XmlArchive archive(node, XmlArchive::ForWriting);
    if (!archive.IsWriting())
        return;
    archive.WriteInt("grouptype", type, true);
    archive.WriteUInt("groupmasterindex", masterIndex, true);
    archive.WriteUInt("groupownindex", static_cast<std::uint32_t>(ownIndex), true);
    archive.WriteString("groupname", name, true);
    archive.Enter("groupmembers");
    // Members are written in list order, because the master and own index written above refer to
    // positions in this list.
    for (const auto& member : members) {
        archive.Enter("groupmember");
        archive.WriteString("groupmemberaddress", member.AddressText().toStdString(), true);
        archive.WriteInt("groupmembercolor", static_cast<std::int32_t>(member.color), true);
        archive.Leave();
    }
    archive.Leave();
}

bool ChannelStateGroupInfo::FromOmekOption(const char* text, ChannelStateGroupInfo& group)
{
    std::string value;
    // The name stands on its own: it is taken over even when the type is missing or the rest of
    // the group is refused.
    if (TextOf(text, "giname", value))
        group.name = value;
    std::string typeText;
    // A text without a type says nothing about membership, so the present members stay and this is
    // no error.
    if (!TextOf(text, "gitype", typeText))
        return true;
    // An unknown type name counts as None, which makes Set clear the membership and succeed.
    const auto newType = static_cast<eType>(ValueOf(TypeKeyNames(), typeText, None));
    int master = 0, own = -1;
    OmekOption("gimaster", master, text);
    OmekOption("giown", own, text);
    std::vector<std::string> colors, addresses;
    if (TextOf(text, "gimembercolors", value))
        colors = SplitDropEmpty(value, '|');
    if (TextOf(text, "gimembers", value))
        addresses = SplitDropEmpty(value, '|');
    std::vector<ChannelStateGroupMember> members;
    for (size_t i = 0; i < addresses.size(); ++i) {
        ChannelStateGroupMember member;
        member.SetAddress(QString::fromUtf8(addresses[i].c_str()));
        // Colours belong to addresses by position, which holds only when both lists are equally
        // long. With three addresses and two colours, all three members become opaque black.
        member.color = colors.size() == addresses.size() ? TextToColor(colors[i].c_str()) : 0xFF000000u;
        members.push_back(member);
    }
    // A negative master turns into a huge unsigned number and fails the range test in Set. Since
    // Set leaves the old group in place on refusal, it is emptied here, so that stale members do
    // not pass for the new ones; the name remains.
    if (!group.Set(newType, members, static_cast<std::uint32_t>(master), own)) {
        group.type = None;
        group.members.clear();
        group.masterIndex = 0;
        group.ownIndex = -1;
        return false;
    }
    return true;
}

bool ChannelStateGroupInfo::ToOmekOption(std::string& out, const ChannelStateGroupInfo& group, bool withComma)
{
    if (!AddOptionText(out, group.name, "giname", withComma) ||
        !AddOptionText(out, NameOf(TypeKeyNames(), group.type), "gitype", true))
        return false;
    // For None the type alone is enough: the reader clears the members, the indexes and the rest
    // by itself.
    if (group.type == None)
        return true;
    // Both lists are built in the same pass, one entry per member, so that the reader finds equal
    // counts and can pair them.
    std::string addresses, colors;
    for (size_t i = 0; i < group.members.size(); ++i) {
        if (i > 0) {
            addresses += '|';
            colors += '|';
        }
        addresses += group.members[i].AddressText().toUtf8().toStdString();
        colors += ColorToText(group.members[i].color);
    }
    // The first item that fails ends the chain, and the items after it are not written.
    return AddOptionInt(out, static_cast<std::int32_t>(group.masterIndex), "gimaster", true) &&
           AddOptionInt(out, group.ownIndex, "giown", true) && AddOptionText(out, addresses, "gimembers", true) &&
           AddOptionText(out, colors, "gimembercolors", true);
}

void ChannelStateProtocol::Set(const char* keyName, const char* displayText)
{
    // A null, empty or unknown key name selects OstrelLegacy, not Unknown.
    type = static_cast<eType>(ValueOf(TypeKeyNames(), keyName ? keyName : "", OstrelLegacy));
    // A display text sent along wins; otherwise the translated table name is used. The other
    // setters with a display text follow the same rule.
    display = displayText && *displayText ? displayText : Translated(NameOf(TypeDisplayNames(), type));
}

void Drops::Reset()
{
    videoDrops = audioDrops = ancDrops = 0;
    multiDestVideoDrops.clear();
    multiDestAudioDrops.clear();
}

bool Drops::FromOmekOption(const char* text)
{
    // In contrast to ChannelState::Parse, nothing earlier survives: a key missing from the text
    // means zero drops or an empty list.
    Reset();
    std::string value;
    struct List {
        const char* key;
        std::vector<std::int64_t>* values;
    };
    for (const List& list : {List{"multidestvideodrops", &multiDestVideoDrops},
                             List{"multidestaudiodrops", &multiDestAudioDrops}}) {
        if (!TextOf(text, list.key, value))
            continue;
        // The text "3,0,7" gives three entries in that order. An empty piece is skipped, and a
        // piece that does not begin with a number counts as 0.
        for (const std::string& piece : SplitDropEmpty(value, ','))
            list.values->push_back(std::strtoll(piece.c_str(), nullptr, 10));
    }
    OmekOption("ancdrops", ancDrops, text);
    OmekOption("audiodrops", audioDrops, text);
    OmekOption("videodrops", videoDrops, text);
    return true;
}

bool Drops::ToOmekOption(std::string& out) const
{
    bool ok = AppendDropList(out, "multidestvideodrops", multiDestVideoDrops);
    // The call stands before "&& ok" so that the second list is written even when the first one
    // failed.
    ok = AppendDropList(out, "multidestaudiodrops", multiDestAudioDrops) && ok;
    AddOptionInt64(out, ancDrops, "ancdrops", true);
    AddOptionInt64(out, audioDrops, "audiodrops", true);
    AddOptionInt64(out, videoDrops, "videodrops", true);
    return ok;
}

void ChannelStateClip::SetTcType(const char* keyName, const char* displayText)
{
    // Here the fallback for a null, empty or unknown name is OmekTcInternal, not OmekTcUnknown.
    tcType = ValueOf(OmekTcTypeKeyNames(), keyName ? keyName : "", OmekTcInternal);
    tcDisplay = displayText && *displayText ? displayText : Translated(NameOf(OmekTcTypeDisplayNames(), tcType));
}

void ChannelStateStatus::Reset()
{
    storage.clear();
    serverLocalTime = QDateTime();
    refSync = false;
    valid = false;
}

bool ChannelStateStatus::FromOmekOption(const char* text, ChannelStateStatus& status)
{
    // Becomes true as soon as one of the three status keys is present, and ends up as the valid
    // flag.
    bool found = false;
    int refSync = 0;
    if (OmekOption("statusrefsync", refSync, text)) {
        status.refSync = refSync != 0;
        found = true;
    }
    std::int64_t milliseconds = 0;
    if (OmekOption("statusserverlocaltime", milliseconds, text)) {
        status.serverLocalTime = QDateTime::fromMSecsSinceEpoch(milliseconds);
        found = true;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> storage;
    // The values are pairs in one flat list: [1,2,3,4] gives (1,2) and (3,4). An odd count such as
    // [1,2,3] gives no pairs at all, but the key still marks the status as valid.
    if (Has(text, "statusstorageinfo")) {
        found = true;
        std::vector<std::int64_t> numbers;
        if (OmekOption("statusstorageinfo", numbers, text) && numbers.size() >= 2 && numbers.size() % 2 == 0)
            for (size_t i = 0; i < numbers.size(); i += 2)
                storage.emplace_back(numbers[i], numbers[i + 1]);
    }
    // Assigned in any case, so a text without storage data clears the list, while the time and the
    // sync flag keep their earlier values when their keys are absent.
    status.storage = storage;
    status.valid = found;
    return true;
}

bool ChannelStateStatus::ToOmekOption(std::string& out, const ChannelStateStatus& status, bool withComma)
{
    const bool first = AddOptionInt(out, status.refSync ? 1 : 0, "statusrefsync", withComma);
    const bool second = AddOptionInt64(out, status.serverLocalTime.toMSecsSinceEpoch(), "statusserverlocaltime", true);
    if (!first || !second)
        return false;
    std::vector<std::int64_t> flat;
    // Each pair adds two numbers, so the count is even, as FromOmekOption requires.
    for (const auto& entry : status.storage) {
        flat.push_back(entry.first);
        flat.push_back(entry.second);
    }
    return AddOptionInt64Array(out, flat, "statusstorageinfo", true);
}

// ---------------------------------------------------------------------------
// ChannelState

void ChannelState::SetState(const char* keyName, const char* displayText)
{
    // An unrecognised state is treated as Offline, whereas SetOperation and SetOpMode fall back to
    // their unknown values.
    state = static_cast<eState>(ValueOf(StateKeyNames(), keyName ? keyName : "", Offline));
    stateDisplay = displayText && *displayText ? displayText : Translated(NameOf(StateDisplayNames(), state));
}

void ChannelState::SetOperation(const char* keyName, const char* displayText)
{
    operation = static_cast<eOperation>(ValueOf(OperationKeyNames(), keyName ? keyName : "", OperationUnknown));
    operationDisplay =
        displayText && *displayText ? displayText : Translated(NameOf(OperationDisplayNames(), operation));
}

void ChannelState::SetOpMode(const char* keyName, const char* displayText)
{
    opMode = static_cast<eOpMode>(ValueOf(OpModeKeyNames(), keyName ? keyName : "", OpModeUnknown));
    opModeDisplay = displayText && *displayText ? displayText : Translated(NameOf(OpModeDisplayNames(), opMode));
}

bool ChannelState::Parse(const char* text)
{
    std::string raw, display;
    // An enumerated key with its display text.
    auto enumerated = [&](const char* key, const char* displayKey, auto set) {
        // Without the key the setter is not called, so the field and its display text both stay; a
        // display text sent alone is ignored.
        if (!RawOf(text, key, raw))
            return;
        // The string is shared by all the calls, and TextOf leaves it alone when the key is
        // absent. Without clearing it, an operation sent without display text would show the one
        // of the state.
        display.clear();
        TextOf(text, displayKey, display);
        set(raw.c_str(), display.c_str());
    };
    // The text "state=Free" sets the number 4 and, with no "statedisplay", the translation of
    // "FREE".
    enumerated("state", "statedisplay", [this](const char* k, const char* d) { SetState(k, d); });
    enumerated("operation", "operationdisplay", [this](const char* k, const char* d) { SetOperation(k, d); });
    enumerated("opmode", "opmodedisplay", [this](const char* k, const char* d) { SetOpMode(k, d); });

    std::string value;
    // The port is read only together with the address: "siport" alone changes nothing, and an
    // address without a port gets port 0.
    if (TextOf(text, "siip", value)) {
        int port = 0;
        OmekOption("siport", port, text);
        server.SetAddress(value, static_cast<std::uint16_t>(port));
    }
    TextOf(text, "sipeername", server.peerName);
    TextOf(text, "sichannelname", server.channelName);
    OmekOption("sichannel", server.channel, text);

    TextOf(text, "couserpeername", control.userPeerName);
    TextOf(text, "couserip", control.userIp);
    TextOf(text, "cousername", control.userName);
    TextOf(text, "coprversion", control.protocol.version);
    enumerated("coprtype", "cpprdisplay", [this](const char* k, const char* d) { control.protocol.Set(k, d); });

    OmekOption("osfps", clip.outputFps, text);
    OmekOption("osspeed", clip.outputSpeed, text);
    // TextOf removes the outer escaping, which yields a text with keys of its own for Drops to
    // parse. The counts are replaced as a whole, while without "osdrops" the earlier ones stay.
    if (TextOf(text, "osdrops", value)) {
        Drops drops;
        drops.FromOmekOption(value.c_str());
        clip.drops = drops;
    }
    OmekOption("osin", clip.outputIn, text);
    OmekOption("osout", clip.outputOut, text);
    TextOf(text, "clipname", clip.name);
    TextOf(text, "clipformat", clip.format);
    TextOf(text, "clipformatdisplay", clip.formatDisplay);
    OmekOption("clippixeltype", clip.pixelType, text);
    OmekOption("clipin", clip.in, text);
    OmekOption("clipout", clip.out, text);
    OmekOption("clipdropvideo", clip.droppedVideo, text);
    OmekOption("clipdropaudio", clip.droppedAudio, text);
    enumerated("cliptctype", "cliptctypedisplay", [this](const char* k, const char* d) { clip.SetTcType(k, d); });

    // The results of these two are not used: group data that is refused leaves an empty group, and
    // the remaining keys still count. Parse itself returns true for any text.
    ChannelStateGroupInfo::FromOmekOption(text, group);
    ChannelStateStatus::FromOmekOption(text, status);
    return true;
}

// This and the following functions fix the key of one item, so that a sender can put together just
// the items that changed. A key here must match the one Parse reads; key names go out as bare
// words.
bool ChannelState::AddOpMode(std::string& out, const std::string& keyName, bool withComma)
{
    return AddOptionWord(out, keyName, "opmode", withComma);
}
bool ChannelState::AddProtocolType(std::string& out, const std::string& keyName, bool withComma)
{
    return AddOptionWord(out, keyName, "coprtype", withComma);
}
// Free text goes through AddOptionText, quoted and escaped, and Parse undoes the escaping with
// TextOf.
bool ChannelState::AddChannelName(std::string& out, const std::string& value, bool withComma)
{
    return AddOptionText(out, value, "sichannelname", withComma);
}
bool ChannelState::AddProtocolVersion(std::string& out, const std::string& value, bool withComma)
{
    return AddOptionText(out, value, "coprversion", withComma);
}
bool ChannelState::AddClipName(std::string& out, const std::string& value, bool withComma)
{
    return AddOptionText(out, value, "clipname", withComma);
}
bool ChannelState::AddClipFormat(std::string& out, const std::string& value, bool withComma)
{
    return AddOptionText(out, value, "clipformat", withComma);
}
bool ChannelState::AddClipFormatDisplay(std::string& out, const std::string& value, bool withComma)
{
    return AddOptionText(out, value, "clipformatdisplay", withComma);
}
bool ChannelState::AddClipPixelType(std::string& out, std::int32_t value, bool withComma)
{
    return AddOptionInt(out, value, "clippixeltype", withComma);
}
bool ChannelState::AddClipIn(std::string& out, std::int64_t value, bool withComma)
{
    return AddOptionInt64(out, value, "clipin", withComma);
}
bool ChannelState::AddClipOut(std::string& out, std::int64_t value, bool withComma)
{
    return AddOptionInt64(out, value, "clipout", withComma);
}
bool ChannelState::AddOutputIn(std::string& out, std::int64_t value, bool withComma)
{
    return AddOptionInt64(out, value, "osin", withComma);
}
bool ChannelState::AddOutputOut(std::string& out, std::int64_t value, bool withComma)
{
    return AddOptionInt64(out, value, "osout", withComma);
}
bool ChannelState::AddTcType(std::string& out, const std::string& keyName, bool withComma)
{
    return AddOptionWord(out, keyName, "cliptctype", withComma);
}
bool ChannelState::AddOperation(std::string& out, const std::string& keyName, bool withComma)
{
    return AddOptionWord(out, keyName, "operation", withComma);
}
// The user's names come from outside (the system, the network): they are
// written as bare words, but escaped, so that a name holding ',' or '=' stays
// one value; the parser reads these keys unescaped.
static bool AddEscapedWord(std::string& out, const std::string& value, const char* key, bool withComma)
{
    std::string escaped;
    if (!ToTrigraph(escaped, value)) {
        // The key goes out with an empty value, as in ",cousername=", which keeps the item in
        // place; false tells the caller that the name was lost.
        AddOptionWord(out, std::string(), key, withComma);
        return false;
    }
    return AddOptionWord(out, escaped, key, withComma);
}
bool ChannelState::AddUserName(std::string& out, const std::string& value, bool withComma)
{
    return AddEscapedWord(out, value, "cousername", withComma);
}
bool ChannelState::AddUserPeerName(std::string& out, const std::string& value, bool withComma)
{
    return AddEscapedWord(out, value, "couserpeername", withComma);
}
bool ChannelState::AddUserIp(std::string& out, const std::string& value, bool withComma)
{
    return AddEscapedWord(out, value, "couserip", withComma);
}

bool ChannelState::AddDrops(std::string& out, const Drops& drops)
{
    // The nested text holds quotes and commas of its own, with lists that are already escaped, so
    // it is escaped once more as a whole. Parse takes off the outer layer and
    // Drops::FromOmekOption the inner one.
    std::string nested;
    bool ok = drops.ToOmekOption(nested);
    std::string escaped;
    if (!ToTrigraph(escaped, nested)) {
        escaped.clear();
        ok = false;
    }
    // The comma is fixed, so this item cannot be the first of a text. It is built without an item
    // buffer, and kItem does not limit the length of the lists.
    out += ",osdrops=\"";
    out += escaped;
    out += '"';
    return ok;
}

}  // namespace QemCore
