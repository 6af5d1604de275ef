/*
 * Negotiates a preview stream as text and then reads its binary packets from the same connection.
 * OpenStream sends the request text and ReadAsciiResponse turns the answer into mStreamInfo; after
 * QueryNextFrame, GetNextPacket fills one buffer per call. The two kinds of traffic share one byte
 * sequence, so the answer has to be read to its end before the first packet. A packet refused for
 * its sizes is read past, or the connection is closed, so that the next read starts at a packet
 * boundary. mStreaming guards OpenStream and CloseStream; the reading and sending methods do not
 * check it.
 */
#include "omek/client/OmekStreamClient.h"

#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#define STREAM_PATH "vrel/omek/omek_stream_client: "

namespace {

// A refused packet is read past up to this many bytes; beyond that the
// connection is closed instead.
const std::uint64_t kMaxSkip = 64u << 20;

// Starts with a comma, so text must already hold an item. {8, 7} under "streamformats" appends
// ",streamformats={8,7}"; an empty list still appends the name with "{}".
void AppendList(std::string& text, const char* name, const std::vector<std::int32_t>& values)
{
    text += ',';
    text += name;
    text += "={";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(values[i]);
    }
    text += '}';
}

// The items of a brace-nested list, split at ',' outside braces.
std::vector<std::string> SplitTopLevel(const std::string& text)
{
    // "a=1,b={2,3}" gives "a=1" and "b={2,3}": the comma at depth 1 stays in its item, and so do
    // the braces.
    std::vector<std::string> items;
    int depth = 0;
    std::string item;
    for (char c : text) {
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            // An unmatched '}' must not take the depth below zero, or the commas after it would no
            // longer split.
            if (depth > 0)
                --depth;
        } else if (c == ',' && depth == 0) {
            items.push_back(item);
            item.clear();
            continue;
        }
        item += c;
    }
    // The last item has no comma after it. Empty text therefore gives one empty item, not an empty
    // list.
    items.push_back(item);
    return items;
}

// Drops one pair of braces that wraps the whole text.
std::string Unwrap(const std::string& text)
{
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        return text;
    // Braces at both ends need not be a pair: in "{a},{b}" the first closes at index 2, so the
    // text is returned unchanged.
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{')
            ++depth;
        else if (text[i] == '}' && --depth == 0 && i + 1 < text.size())
            return text;  // the first brace closes before the end
    }
    return text.substr(1, text.size() - 2);
}

// The unsigned cast lets one comparison refuse negative values too: "-1" becomes 4294967295 and
// gives 0. Text without a leading number also gives 0.
std::int32_t Bounded(const std::string& value, std::uint32_t below)
{
    const auto v = static_cast<std::uint32_t>(std::atoi(value.c_str()));
    return v < below ? static_cast<std::int32_t>(v) : 0;
}

}  // namespace

OmekStreamRequest OmekStreamRequest::Viewer(bool ostrel)
{
    OmekStreamRequest request;
    request.protocols = {1};
    request.streamFormats = {BufferFormats::MPEG2, BufferFormats::MPEG1, BufferFormats::YUV422, BufferFormats::BGRA8};
    request.rawFormats = {BufferFormats::YUV422, BufferFormats::BGRA8};
    request.streamLayouts = {1, 0};
    request.tcType = 1;
    request.ostrel = ostrel;
    return request;
}

const char* OmekStreamProtocolName(std::int32_t protocol)
{
    return protocol == 1 ? "TCP_1_0" : "Udefined/Unknown";
}

const char* OmekStreamLayoutName(std::int32_t layout)
{
    return layout == 0 ? "archaic" : layout == 1 ? "unmuxed" : "unknown";
}

// The viewer's request gives
// "version=256,protocols={1},streamformats={8,7,2,6},rawformats={2,6},streamlayouts={1,0},tctype=1,ostrel=0".
// List order is kept, since it carries the preference.
std::string OmekStreamRequestText(const OmekStreamRequest& request)
{
    std::string text = "version=" + std::to_string(request.versionMajor * 256 + request.versionMinor);
    AppendList(text, "protocols", request.protocols);
    AppendList(text, "streamformats", request.streamFormats);
    AppendList(text, "rawformats", request.rawFormats);
    AppendList(text, "streamlayouts", request.streamLayouts);
    text += ",tctype=" + std::to_string(request.tcType);
    text += request.ostrel ? ",ostrel=1" : ",ostrel=0";
    return text;
}

void OmekParseStreamAnswer(const char* answer, OmekStreamInfo& info)
{
    // Cleared first, so that nothing from an earlier answer survives when keys are absent or the
    // answer is null.
    info = OmekStreamInfo();
    info.tcType = 0;  // an absent key gives 0
    if (!answer)
        return;
    std::string version, protocol, streamFormat, rawFormat, streamLayout, tcType;
    // Marks the keys already found: the first occurrence of a key wins and later duplicates are
    // ignored.
    bool seen[6] = {};
    for (const std::string& item : SplitTopLevel(Unwrap(answer))) {
        // The key ends at the first '=' outside braces.
        size_t equals = std::string::npos;
        int depth = 0;
        for (size_t i = 0; i < item.size() && equals == std::string::npos; ++i) {
            if (item[i] == '{')
                ++depth;
            else if (item[i] == '}' && depth > 0)
                --depth;
            else if (item[i] == '=' && depth == 0)
                equals = i;
        }
        // Without '=' the position is npos, so the whole item becomes the key and its value is
        // empty, which reads as 0.
        const std::string key = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
        struct Slot {
            const char* name;
            std::string* value;
        };
        const Slot slots[] = {{"version", &version},           {"protocol", &protocol},
                              {"streamformat", &streamFormat}, {"rawformat", &rawFormat},
                              {"streamlayout", &streamLayout}, {"tctype", &tcType}};
        for (int i = 0; i < 6; ++i) {
            if (!seen[i] && key == slots[i].name) {
                *slots[i].value = value;
                seen[i] = true;
            }
        }
    }
    // Reverses the packing of the request text: 258 is 1 * 256 + 2 and gives version 1.2.
    const int v = std::atoi(Unwrap(version).c_str());
    info.versionMajor = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    info.versionMinor = static_cast<std::uint8_t>(v & 0xFF);
    // The limits are exclusive: 9 admits the formats up to MPEG2 (8), and 23 admits timecode kinds
    // up to 22.
    info.protocol = Bounded(protocol, 2);
    info.streamFormat = Bounded(streamFormat, 9);
    info.rawFormat = Bounded(rawFormat, 9);
    info.streamLayout = Bounded(streamLayout, 2);
    info.tcType = Bounded(tcType, 23);
}

OmekStreamClient::OmekStreamClient(const char* address, OmekConnect when, const std::string& label)
    : OmekClientBase(address, true, when, label)
{
}

OmekStreamClient::OmekStreamClient(std::unique_ptr<OmekClientIo> io)
{
    SetIo(std::move(io));
}

bool OmekStreamClient::OpenStream(const OmekStreamRequest& request)
{
    // Refused before anything is sent: once streaming, the connection can carry packets, and a
    // text answer could not be told from them.
    if (mStreaming)
        return false;
    mStreamErrorText.clear();
    const std::string command = "#COMMAND=streamopen " + OmekStreamRequestText(request);
    if (!Write(command.data(), static_cast<int>(command.size()))) {
        LogIoFailure(__LINE__, STREAM_PATH "OmekStreamClient - OpenStream(): Cannot send streamopen command!");
        return false;
    }
    mStreaming = ReadAsciiResponse();
    return mStreaming;
}

// Reads lines until GetResponse reports no more. mStreamInfo changes only on success; after a
// failure it keeps its former content.
bool OmekStreamClient::ReadAsciiResponse()
{
    char line[2047];
    std::string answer;
    bool more = true, error = false;
    while (more) {
        int length = 0;
        if (!GetResponse(line, sizeof line, length, more, error)) {
            LogIoFailure(__LINE__, STREAM_PATH "OmekStreamClient - ReadAsciiResponse(): GetResponse() failed!");
            // After a line too long for the buffer the rest of the answer is
            // read and dropped, so that no text is taken for a packet.
            SkipResponse(line, sizeof line, more, error);
            return false;
        }
        // Each non-empty line replaces the one before, so the last one is parsed.
        if (length > 0 && !error)
            answer.assign(line, static_cast<size_t>(length));
    }
    if (error) {
        mStreamErrorText = GetErrorText();
        return false;
    }
    // An answer without text counts as a failure, but leaves mStreamErrorText as it was.
    if (answer.empty())
        return false;
    OmekParseStreamAnswer(answer.c_str(), mStreamInfo);
    return true;
}

bool OmekStreamClient::QueryNextFrame()
{
    if (!Write("current", 7)) {
        LogIoFailure(__LINE__, STREAM_PATH "OmekStreamClient - QueryNextFrame(): Cannot send current command!");
        return false;
    }
    return true;
}

void OmekStreamClient::CloseStream()
{
    if (!mStreaming)
        return;
    // A failed "stop" is only logged; the transport must still be closed, because that is what
    // releases a blocked receiver.
    if (!Write("stop", 4))
        LogIoFailure(__LINE__, STREAM_PATH "OmekStreamClient - CloseStream(): Cannot send stop command!");
    if (OmekClientIo* io = GetIo())
        io->Close();
    mStreaming = false;
}

bool OmekStreamClient::SetAudioMixer(const std::vector<std::string>& volumes)
{
    std::string text = "command=audiomixer";
    if (!volumes.empty()) {
        std::string list;
        if (!OmekCreateOptionValueTri(list, volumes)) {
            LogLine(__LINE__, STREAM_PATH "OmekStreamClient::SetAudioMixer - OmekCreateOptionValueTri() failed");
            LogLine(__LINE__, STREAM_PATH "OmekStreamClient::SetAudioMixer - Cannot send audiomixer command!");
            return false;
        }
        // Reached once the whole list has been converted, so a failed conversion sends nothing.
        text += " volume=" + list;
    }
    if (!Write(text.data(), static_cast<int>(text.size()))) {
        LogIoFailure(__LINE__, STREAM_PATH "OmekStreamClient::SetAudioMixer - Cannot send audiomixer command!");
        return false;
    }
    return true;
}

// On return either exactly this many bytes are consumed or the connection is closed. 40000 bytes
// are read as 16384, 16384 and 7232.
void OmekStreamClient::SkipPacket(std::uint64_t bytes)
{
    OmekClientIo* io = GetIo();
    if (!io)
        return;
    if (bytes > kMaxSkip) {
        LogLine(__LINE__, STREAM_PATH "OmekStreamClient - GetNextPacket(): packet too large to skip, connection closed");
        io->Close();
        return;
    }
    char scratch[16384];
    while (bytes > 0) {
        const int n = static_cast<int>(std::min<std::uint64_t>(bytes, sizeof scratch));
        // After a failed read the position in the packet is unknown, so closing is the one way to
        // keep the stream in step.
        if (!ReadRawBlock(scratch, n)) {
            io->Close();
            return;
        }
        bytes -= static_cast<std::uint64_t>(n);
    }
}

bool OmekStreamClient::GetNextPacket(OmekStreamBuffer& buffer, int growUpTo)
{
    // Null when the buffer's current header size is below 16. The pointer stays valid through the
    // call, as growing the image leaves the header blob alone.
    char* header = buffer.GetHeaderStart();
    if (!header || !ReadRawBlock(header, OmekStreamHeaderMinSize)) {
        LogIoFailure(__LINE__,
                     STREAM_PATH "OmekStreamClient - GetNextPacket(): !ReadRawBlock( buffer.GetHeaderStart(), "
                                 "header_min_size )");
        return false;
    }
    // Must come before the sizes are read below, which expect host order.
    OmekConvertFixedHeader(header);
    std::uint32_t total, headerSize;
    std::memcpy(&total, header + 4, 4);
    std::memcpy(&headerSize, header + 8, 4);
    // With total 100 and header size 0, all 100 bytes are header and the payload is empty.
    if (headerSize == 0)
        headerSize = total;
    // The comparison prevents unsigned wraparound: total 50 with header size 80 gives 0 instead of
    // a value near 4 GiB.
    const std::uint64_t payloadSize = headerSize < total ? total - headerSize : 0;

    // The image size is set to 0 so that the previous packet's payload is not taken for this
    // one's.
    if (total <= static_cast<std::uint32_t>(OmekStreamHeaderMinSize)) {
        // Nothing follows the fixed header, and the packet has no payload.
        buffer.AdjustImageSize(BufferFormats::Proprietary, 0, 1);
        if (headerSize == static_cast<std::uint32_t>(buffer.GetHeaderSize()))
            return true;
        // Raised to at least 16, because GetHeaderStart returns null below that and the next call
        // with this buffer would fail.
        const std::uint32_t wanted = std::max<std::uint32_t>(headerSize, OmekStreamHeaderMinSize);
        if (wanted > static_cast<std::uint32_t>(buffer.GetMaxHeaderSize()) ||
            !buffer.AdjustHeaderSize(static_cast<int>(wanted))) {
            LogLine(__LINE__, STREAM_PATH "OmekStreamClient - GetNextPacket(): !buffer.AdjustHeaderSize( header_size )");
            return false;
        }
        return true;
    }
    // A growUpTo of 0 or less disables growth; max keeps a negative limit from turning into a huge
    // unsigned one.
    if (payloadSize > static_cast<std::uint64_t>(buffer.GetMaxImageSize()) &&
        payloadSize <= static_cast<std::uint64_t>(std::max(growUpTo, 0))) {
        // Grown in steps of 64 KiB: packets of one stream differ a little
        // in size, and the buffer should not grow again for each.
        const std::uint64_t step = 65536;
        // A payload of 70000 is rounded up to 131072; with growUpTo 100000 it is cut to 100000,
        // which still holds it.
        const std::uint64_t grown =
            std::min<std::uint64_t>((payloadSize + step - 1) / step * step, static_cast<std::uint64_t>(growUpTo));
        // A failed growth is not an error of its own: the size check below then refuses and skips
        // the packet.
        if (!buffer.ReserveImage(static_cast<int>(grown)))
            LogLine(__LINE__,
                    STREAM_PATH "OmekStreamClient - GetNextPacket(): the stream buffer cannot grow to the packet");
    }
    // Checked before more is read. Only the 16 fixed bytes are consumed by now, so a total of 5000
    // leaves 4984 to skip.
    if (headerSize > static_cast<std::uint32_t>(buffer.GetMaxHeaderSize()) ||
        payloadSize > static_cast<std::uint64_t>(buffer.GetMaxImageSize())) {
        LogLine(__LINE__, STREAM_PATH "OmekStreamClient - GetNextPacket(): header_size > buffer.GetMaxHeaderSize() || "
                                      "data_size > buffer.GetMaxImageSize()");
        SkipPacket(total - OmekStreamHeaderMinSize);
        return false;
    }
    // Sizes 1 to 15 are refused here, 0 having been replaced above. The test comes first, so no
    // read with a negative length is tried.
    if (headerSize < static_cast<std::uint32_t>(OmekStreamHeaderMinSize) ||
        !ReadRawBlock(header + OmekStreamHeaderMinSize, static_cast<int>(headerSize) - OmekStreamHeaderMinSize)) {
        LogIoFailure(__LINE__,
                     STREAM_PATH "OmekStreamClient - GetNextPacket(): !ReadRawBlock( static_cast< char *const "
                                 ">(buffer.GetHeaderStart()) + header_min_size, header_size - header_min_size )");
        // With a bad size nothing was read past the fixed header, so the rest can be skipped.
        // After a failed read the remaining count is unknown.
        if (headerSize < static_cast<std::uint32_t>(OmekStreamHeaderMinSize))
            SkipPacket(total - OmekStreamHeaderMinSize);
        return false;
    }
    // The whole header is consumed at this point, so just the payload remains to be skipped.
    if (headerSize != static_cast<std::uint32_t>(buffer.GetHeaderSize()) &&
        !buffer.AdjustHeaderSize(static_cast<int>(headerSize))) {
        LogLine(__LINE__, STREAM_PATH "OmekStreamClient - GetNextPacket(): !buffer.AdjustHeaderSize( header_size )");
        SkipPacket(payloadSize);
        return false;
    }
    // A shorter header does not hold all the extended fields, and converting them would touch
    // bytes that are not part of it.
    if (buffer.GetHeaderSize() >= OmekStreamHeaderExtendedSize)
        OmekConvertExtendedHeader(header);
    // The image pointer is fetched here, after a possible growth, since ReserveImage may have
    // moved the blob.
    if (!ReadRawBlock(buffer.GetImageStart(), static_cast<int>(payloadSize))) {
        LogIoFailure(__LINE__, STREAM_PATH "OmekStreamClient - GetNextPacket(): !ReadRawBlock( buffer.GetImageStart(), "
                                           "data_size )");
        return false;
    }
    // Recorded after the payload has arrived. When the read above fails, the image size is still
    // the previous packet's, so the buffer's content counts only after true.
    if (!buffer.AdjustImageSize(BufferFormats::Proprietary, static_cast<int>(payloadSize), 1)) {
        LogLine(__LINE__, STREAM_PATH "OmekStreamClient - GetNextPacket(): !buffer.AdjustImageSize( "
                                      "BufferFormats::Proprietary, data_size, 1 )");
        return false;
    }
    return true;
}
