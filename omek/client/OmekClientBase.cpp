#include "omek/client/OmekClientBase.h"

#include "platform/qemlog/OmekLog.h"
#include "qemcore/TextCut.h"
#include "qemcore/Trigraph.h"

#include <cstring>
#include <string>

#define CLIENT_BASE_PATH "vrel/omek/omek_client_base: "

namespace {

const char kReady[] = "@READY@";
const char kBye[] = "@BYE@";
const char kError[] = "@ERROR@";
const int kReadyLength = 7;
const int kByeLength = 5;
const int kErrorLength = 7;
const int kLineSize = 4096;

void StripLineEnd(const char* text, int& length)
{
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
        --length;
}

bool EndsWith(const char* text, int length, const char* marker, int markerLength)
{
    return length >= markerLength && std::memcmp(text + length - markerLength, marker, markerLength) == 0;
}

// The end marker that closes a message, from its last bytes.
enum class Marker { None, Ready, Bye };
Marker EndMarkerOf(const std::string& tail)
{
    int length = static_cast<int>(tail.size());
    StripLineEnd(tail.data(), length);
    if (EndsWith(tail.data(), length, kReady, kReadyLength))
        return Marker::Ready;
    if (EndsWith(tail.data(), length, kBye, kByeLength))
        return Marker::Bye;
    return Marker::None;
}

}  // namespace

OmekClientBase::OmekClientBase() = default;

OmekClientBase::OmekClientBase(const char* address, bool delay, OmekConnect when, const std::string& label)
    : mpIo(OmekClientIo::Factory(address, delay, when, label))
{
}

OmekClientBase::~OmekClientBase() = default;

void OmekClientBase::SetIo(std::unique_ptr<OmekClientIo> io)
{
    mpIo = std::move(io);
}

std::string OmekClientBase::Label() const
{
    return mpIo ? mpIo->Label() : std::string();
}

void OmekClientBase::LogLine(int line, const char* text) const
{
    GlobalOmekLog.Log(OmekLogError, line, OmekLabelled(text, Label()).c_str());
}

bool OmekClientBase::IsValid() const
{
    return mpIo && mpIo->IsValid();
}

bool OmekClientBase::IsClosed() const
{
    return mpIo && mpIo->IsClosed();
}

void OmekClientBase::LogIoFailure(int line, const char* text) const
{
    GlobalOmekLog.Log(IsClosed() ? OmekLogTrace : OmekLogError, line, OmekLabelled(text, Label()).c_str());
}

bool OmekClientBase::Read(char* buffer, int size, int& length)
{
    length = 0;
    if (!IsValid()) {
        LogIoFailure(__LINE__, CLIENT_BASE_PATH "OmekClientBase::Read - !IsValid()");
        return false;
    }
    return mpIo->Read(buffer, size, length);
}

bool OmekClientBase::Write(const char* data, int length)
{
    if (!IsValid()) {
        LogIoFailure(__LINE__, CLIENT_BASE_PATH "OmekClientBase::Write - !IsValid()");
        return false;
    }
    return mpIo->Write(data, length);
}

bool OmekClientBase::ReadRaw(char* buffer, int size, int& length)
{
    length = 0;
    if (!IsValid()) {
        LogIoFailure(__LINE__, CLIENT_BASE_PATH "OmekClientBase::ReadRaw - !IsValid()");
        return false;
    }
    return mpIo->ReadRaw(buffer, size, length);
}

bool OmekClientBase::ReadRawBlock(char* buffer, int n)
{
    if (!IsValid()) {
        LogIoFailure(__LINE__, CLIENT_BASE_PATH "OmekClientBase::ReadRawBlock - !IsValid()");
        return false;
    }
    return mpIo->ReadRawBlock(buffer, n);
}

bool OmekClientBase::GetResponse(char* buffer, int size, int& length, bool& rMore, bool& error)
{
    if (!rMore || size < 8 || !buffer) {
        LogLine(__LINE__, CLIENT_BASE_PATH "OmekClientBase::GetResponse - !rMore || size < 8");
        return false;
    }
    for (;;) {
        length = 0;
        if (!Read(buffer, size - 1, length)) {
            LogIoFailure(__LINE__, CLIENT_BASE_PATH "OmekClientBase::GetResponse - Read() failed");
            // A line too long for the buffer was dropped; when it carried the
            // end marker, the reply is over and nothing more is read for it.
            if (length == 0 && DroppedEndMarker() != 0)
                rMore = false;
            return false;
        }
        if (length > size - 1)
            length = size - 1;  // a transport never delivers more; stay inside the buffer regardless
        if (length > 0)
            StripLineEnd(buffer, length);
        if (length > 0) {
            buffer[length] = '\0';
            bool ended = false;
            if (EndsWith(buffer, length, kReady, kReadyLength)) {
                length -= kReadyLength;
                ended = true;
            } else if (EndsWith(buffer, length, kBye, kByeLength)) {
                length -= kByeLength;
                ended = true;
            }
            if (ended) {
                rMore = false;
                StripLineEnd(buffer, length);
                buffer[length] = '\0';
                if (length == 0)
                    return true;
            }
            if (error) {
                // Everything after the error belongs to the error text; the
                // caller never sees it as a line.
                if (!mErrorText.empty())
                    mErrorText += '\n';
                mErrorText.append(buffer, static_cast<size_t>(length));
                length = 0;
                return true;
            }
            if (const char* marker = std::strstr(buffer, kError)) {
                const int at = static_cast<int>(marker - buffer);
                mErrorText.clear();
                ++mErrorCount;
                if (at + kErrorLength < length)
                    mErrorText.assign(marker + kErrorLength, static_cast<size_t>(length - at - kErrorLength));
                error = true;
                length = at;
                StripLineEnd(buffer, length);
                buffer[length] = '\0';
            }
            if (length > 0)
                return true;
        }
        if (!rMore) {
            length = 0;
            return true;
        }
    }
}

int OmekClientBase::DroppedEndMarker() const
{
    if (!IsValid())
        return 0;
    switch (EndMarkerOf(mpIo->GetDroppedTail())) {
    case Marker::Ready:
        return 1;
    case Marker::Bye:
        return 2;
    case Marker::None:
        break;
    }
    return 0;
}

void OmekClientBase::SkipResponse(char* buffer, int size, bool& rMore, bool& error)
{
    while (rMore && IsValid()) {
        int length = -1;
        // A failure with length 0 is a dropped oversize message: the
        // connection is still aligned, so read on. Any other failure means
        // the connection is gone.
        if (!GetResponse(buffer, size, length, rMore, error) && length != 0)
            break;
    }
}

bool OmekClientBase::Prompt(bool* pNotReady)
{
    if (pNotReady)
        *pNotReady = true;
    if (!IsValid()) {
        LogIoFailure(__LINE__, CLIENT_BASE_PATH "OmekClientBase::Prompt - !IsValid()");
        return false;
    }
    bool error = false;
    bool waiting = true;
    bool dropped = false;
    char buffer[kLineSize + 1];
    while (waiting) {
        int length = 0;
        if (!Read(buffer, kLineSize, length)) {
            LogIoFailure(__LINE__, CLIENT_BASE_PATH "OmekClientBase::Prompt - Read() failed");
            if (length != 0 || !IsValid())
                return false;
            // The transport dropped a message too long for the line; read on
            // to the prompt (unless the dropped message carried it) so that
            // the next request gets its own reply.
            dropped = true;
            const int marker = DroppedEndMarker();
            if (marker == 0)
                continue;
            if (marker == 1 && pNotReady)
                *pNotReady = false;
            break;
        }
        if (length > kLineSize)
            length = kLineSize;
        if (length <= 0)
            continue;
        StripLineEnd(buffer, length);
        if (length == 0)
            continue;
        buffer[length] = '\0';

        const char* candidate = buffer;
        int candidateLength = length;
        if (!error) {
            if (const char* marker = std::strstr(buffer, kError)) {
                error = true;
                mErrorText.clear();
                ++mErrorCount;
                candidate = marker + kErrorLength;
                candidateLength = length - static_cast<int>(candidate - buffer);
            } else if (buffer[length - 1] != '@') {
                continue;  // a data line nobody asked for
            } else {
                candidateLength = 0;
            }
        }
        if (EndsWith(buffer, length, kBye, kByeLength)) {
            waiting = false;
            candidateLength = candidateLength > kByeLength ? candidateLength - kByeLength : 0;
        }
        if (EndsWith(buffer, length, kReady, kReadyLength)) {
            waiting = false;
            if (pNotReady)
                *pNotReady = false;
            candidateLength = candidateLength > kReadyLength ? candidateLength - kReadyLength : 0;
        }
        if (!error) {
            if (waiting) {
                LogLine(__LINE__, CLIENT_BASE_PATH "OmekClientBase::Prompt - unsupported response from server");
                continue;
            }
            return !dropped;
        }
        if (candidateLength > 0) {
            if (!mErrorText.empty())
                mErrorText += '\n';
            mErrorText.append(candidate, static_cast<size_t>(candidateLength));
        }
    }
    return !error && !dropped;
}

bool OmekClientBase::Aloha(const char* data, int length)
{
    if (!Write(data, length)) {
        LogIoFailure(__LINE__, CLIENT_BASE_PATH "OmekClientBase::Aloha - Write() failed");
        return false;
    }
    return Prompt(nullptr);
}

bool OmekClientBase::Composite(const char* prefix, const char* pName, const char* suffix)
{
    if (!pName) {
        LogLine(__LINE__, CLIENT_BASE_PATH "OmekClientBase::Composite - !pName");
        return false;
    }
    // The name is the caller's text between two double quotes, escaped as
    // the flow's AddClip and scanclip escape a name: a double quote in it
    // (or a comma, a line end) stays part of the name and cannot end it
    // early and let the rest pass as options.
    std::string name;
    if (!QemCore::ToTrigraph(name, pName, std::strlen(pName))) {
        LogLine(__LINE__, CLIENT_BASE_PATH "OmekClientBase::Composite - QemCore::ToTrigraph() failed");
        return false;
    }
    if (!prefix)
        prefix = "";
    if (!suffix)
        suffix = "";
    const size_t prefixLength = std::strlen(prefix);
    const size_t nameLength = name.size();
    const size_t suffixLength = std::strlen(suffix);
    if (prefixLength + nameLength + suffixLength + 3 >= kLineSize) {
        LogLine(__LINE__, CLIENT_BASE_PATH "OmekClientBase::Composite - string arguments too long");
        const std::string shown = QemCore::CutUtf8(pName, 80);
        NoteRefusal("the name \"" + shown + (shown.size() < std::strlen(pName) ? "...\"" : "\"") +
                    " and its options are longer than a request line of " + std::to_string(kLineSize) + " bytes");
        return false;
    }
    char line[kLineSize];
    size_t n = 0;
    std::memcpy(line + n, prefix, prefixLength);
    n += prefixLength;
    line[n++] = '"';
    std::memcpy(line + n, name.data(), nameLength);
    n += nameLength;
    line[n++] = '"';
    if (suffixLength > 0) {
        line[n++] = ',';
        std::memcpy(line + n, suffix, suffixLength);
        n += suffixLength;
    }
    return Aloha(line, static_cast<int>(n));
}
