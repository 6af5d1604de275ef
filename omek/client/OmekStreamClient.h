// OmekStreamClient: the preview stream of one channel. It negotiates the
// stream with "#COMMAND=streamopen", asks the engine to start ("current"),
// then reads binary packets from the same connection into stream buffers.
//
// Used by a channel's receive thread (GetNextPacket) and decoder thread
// (OpenStream, CloseStream while the receiver is stopped or blocked).
// CloseStream closes the transport, which makes a receiver blocked in
// GetNextPacket return with a failure. A new stream needs a new client.
#pragma once

#include "omek/client/OmekClientBase.h"
#include "omek/client/OmekStreamBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

// What the engine accepted for the stream.
struct OmekStreamInfo {
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;
    std::int32_t protocol = 0;      // 1 "TCP_1_0"
    std::int32_t streamFormat = 0;  // BufferFormats of the compressed stream
    std::int32_t rawFormat = 0;     // BufferFormats of raw pictures
    std::int32_t streamLayout = 0;  // 0 "archaic" (multiplexed), 1 "unmuxed" (elementary)
    std::int32_t tcType = 1;        // timecode kind, 0..22
};

// The caller's wishes for OpenStream.
struct OmekStreamRequest {
    std::uint8_t versionMajor = 1;
    std::uint8_t versionMinor = 0;
    std::vector<std::int32_t> protocols;
    std::vector<std::int32_t> streamFormats;  // in order of preference
    std::vector<std::int32_t> rawFormats;
    std::vector<std::int32_t> streamLayouts;
    std::int32_t tcType = 1;
    bool ostrel = false;

    // What the viewer asks for: version 1.0, protocols {1}, stream formats
    // {8, 7, 2, 6}, raw formats {2, 6}, layouts {1, 0}, timecode type 1.
    static OmekStreamRequest Viewer(bool ostrel = false);
};

// "TCP_1_0" for 1, else "Udefined/Unknown".
const char* OmekStreamProtocolName(std::int32_t protocol);
// "archaic", "unmuxed", else "unknown".
const char* OmekStreamLayoutName(std::int32_t layout);

// The option text of a stream request, e.g. "version=256,protocols={1},...".
std::string OmekStreamRequestText(const OmekStreamRequest& request);
// Parses the engine's answer to "#COMMAND=streamopen" into info: items
// key=value separated by ',' outside braces; out-of-range values give 0.
void OmekParseStreamAnswer(const char* answer, OmekStreamInfo& info);

class OmekStreamClient : public OmekClientBase {
public:
    // Connects with Nagle's algorithm on (delay = true), or, Later, leaves
    // the connect to the owner (GetIo()->Reopen()). label: whom the stream
    // serves, in every line it logs (the address when empty).
    explicit OmekStreamClient(const char* address, OmekConnect when = OmekConnect::Now,
                              const std::string& label = std::string());
    // A client over a transport made by the caller.
    explicit OmekStreamClient(std::unique_ptr<OmekClientIo> io);

    bool OpenStream(const OmekStreamRequest& request);
    // Sends "current": the engine then sends packets continuously.
    bool QueryNextFrame();
    // Reads one packet into the buffer (current header size at least 16).
    // A payload larger than the buffer's image blob grows the blob when it
    // is at most growUpTo bytes. A packet that does not fit the buffer fails;
    // it is read past (or the connection is closed when that is not
    // possible), so the connection never stays out of step.
    bool GetNextPacket(OmekStreamBuffer& buffer, int growUpTo = 0);
    // Sends "command=audiomixer" with " volume=[...]" (the texts escaped)
    // when volumes is not empty. No reply is read.
    bool SetAudioMixer(const std::vector<std::string>& volumes);
    // Sends "stop", closes the transport and ends streaming; nothing when not
    // streaming.
    void CloseStream();
    // Reads the text reply of "#COMMAND=streamopen" into the stream info.
    bool ReadAsciiResponse();

    bool IsStreaming() const { return mStreaming; }
    const OmekStreamInfo& GetStreamInfo() const { return mStreamInfo; }
    const std::string& GetStreamErrorText() const { return mStreamErrorText; }

private:
    // Reads and drops what is left of a refused packet.
    void SkipPacket(std::uint64_t bytes);

    bool mStreaming = false;
    std::string mStreamErrorText;
    OmekStreamInfo mStreamInfo;
};
