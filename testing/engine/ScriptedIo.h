// A transport for tests that replays scripted engine messages and records
// what the client writes. It follows the transport rules: one message per
// Read, an oversize message is dropped whole (failure, length 0, its end kept
// as the dropped tail), and an empty script reads as a lost connection
// (failure, length -1).
#pragma once

#include "omek/client/OmekClientIo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

class ScriptedIo : public OmekClientIo {
public:
    explicit ScriptedIo(std::vector<std::string> messages = {}, bool valid = true)
        : mMessages(messages.begin(), messages.end())
    {
        mValid = valid;
    }

    void Add(const std::string& message) { mMessages.push_back(message); }
    // Raw bytes for ReadRaw, delivered at most chunk bytes a call.
    void AddRaw(const std::string& bytes) { mRaw += bytes; }

    std::string Describe() override { return mValid ? "scripted" : "<disconnected>"; }
    bool Read(char* buffer, int size, int& length) override
    {
        if (mMessages.empty()) {
            length = -1;
            return false;
        }
        const std::string message = mMessages.front();
        mMessages.pop_front();
        mDroppedTail.clear();
        if (static_cast<int>(message.size()) > size) {
            KeepDroppedTail(message.data(), message.size());
            length = 0;
            return false;
        }
        std::memcpy(buffer, message.data(), message.size());
        length = static_cast<int>(message.size());
        return true;
    }
    bool Write(const char* data, int length) override
    {
        if (!data || length <= 0)
            return false;
        writes.emplace_back(data, static_cast<size_t>(length));
        return true;
    }
    bool ReadRaw(char* buffer, int size, int& length) override
    {
        length = 0;
        if (mRaw.empty())
            return false;
        length = std::min<int>({size, static_cast<int>(mRaw.size()), chunk});
        std::memcpy(buffer, mRaw.data(), static_cast<size_t>(length));
        mRaw.erase(0, static_cast<size_t>(length));
        return true;
    }
    bool WriteRaw(const char* data, int length) override { return Write(data, length); }
    void Close() override
    {
        mValid = false;
        closed = true;
    }
    bool Open() override { return true; }

    size_t Pending() const { return mMessages.size(); }

    std::vector<std::string> writes;
    bool closed = false;
    int chunk = 1 << 30;

private:
    std::deque<std::string> mMessages;
    std::string mRaw;
};

// A fuzz input as scripted reply messages: the bytes cut at every NUL into
// messages, then the prompt.
inline std::vector<std::string> ScriptedReplyMessages(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> messages(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            messages.emplace_back();
        else
            messages.back() += static_cast<char>(data[i]);
    }
    messages.push_back("@READY@");
    return messages;
}
