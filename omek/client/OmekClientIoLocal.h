// OmekClientIoLocal: the transport over a local named pipe, for a client on
// the engine's own machine. Every Write is one message and every Read
// returns one message; ReadRaw and WriteRaw are Read and Write.
#pragma once

#include "omek/client/OmekClientIo.h"
#include "platform/os/LocalPipe.h"

#include <string>
#include <vector>

class OmekClientIoLocal : public OmekClientIo {
public:
    // A null name means the default pipe "//./pipe/omek"; with OMEKSERVER set
    // the default pipe name (in any letter case) gets its value appended.
    explicit OmekClientIoLocal(const char* name);
    ~OmekClientIoLocal() override;

    std::string Describe() override;
    bool Read(char* buffer, int size, int& length) override;
    bool Write(const char* data, int length) override;
    bool ReadRaw(char* buffer, int size, int& length) override;
    bool WriteRaw(const char* data, int length) override;
    void Close() override;
    bool Open() override;

    const std::string& GetName() const { return mName; }

private:
    // Reads of less than this go through mScratch (allocated on first use).
    enum { kScratchSize = 65536 };

    qemos::PipeHandle mPipe = qemos::InvalidPipe;
    std::string mName;
    std::vector<char> mScratch;
};
