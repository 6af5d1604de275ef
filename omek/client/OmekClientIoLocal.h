// OmekClientIoLocal: the transport over a local named pipe, for a client on
// the engine's own machine. Every Write is one message and every Read
// returns one message; ReadRaw and WriteRaw are Read and Write.
#pragma once

#include "omek/client/OmekClientIo.h"
#include "platform/os/LocalPipe.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OmekClientIoLocal : public OmekClientIo {
public:
    // A null name means the default pipe "//./pipe/omek"; with OMEKSERVER set
    // the default pipe name (in any letter case) gets its value appended.
    // Connects (or, Later, leaves the connect to Reopen); label: who the
    // transport serves, for its log lines.
    explicit OmekClientIoLocal(const char* name, OmekConnect when = OmekConnect::Now,
                               const std::string& label = std::string());
    ~OmekClientIoLocal() override;

    std::string Describe() override;
    bool Read(char* buffer, int size, int& length) override;
    bool Write(const char* data, int length) override;
    bool ReadRaw(char* buffer, int size, int& length) override;
    bool WriteRaw(const char* data, int length) override;
    void Close() override;
    bool Open() override;
    bool SetReceiveTimeout(int milliseconds) override;

    const std::string& GetName() const { return mName; }

private:
    // Reads of less than this go through mScratch (allocated on first use).
    enum { kScratchSize = 65536 };

    // The pipe handle, shared by the transport and the calls running on it;
    // the last holder closes it.
    struct Handle;
    std::shared_ptr<Handle> Hold() const;
    std::shared_ptr<Handle> Release();

    mutable std::mutex mLock;  // guards mPipe (the pointer, not the calls)
    std::shared_ptr<Handle> mPipe;
    std::string mName;
    std::vector<char> mScratch;
};
