// A minimal format module for the tests of the clip base class: it
// implements the four pure operations and counts its destruction.
#pragma once

#include "omek/io/omek_io.h"

#include <functional>
#include <string>

namespace omektest {

// The source path in front of the clip base class's log lines.
inline const std::string kSource = "vrel/omek/omek_io: ";

// n bytes that differ from their neighbours and are never 0.
inline std::string Pattern(std::size_t n)
{
    std::string bytes(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(1 + i % 251);
    return bytes;
}

}  // namespace omektest

class TestClip : public OmekIo {
public:
    explicit TestClip(int* destroyed = nullptr) : mDestroyed(destroyed) {}
    ~TestClip() override
    {
        if (mDestroyed)
            ++*mDestroyed;
    }

    const char* GetTypeKey() override { return "TESTCLIP"; }

    bool AnalyzeHeader(const char* header, std::int64_t, int filled, OmekFileCache*) override
    {
        analysedBytes = header ? std::string(header, static_cast<std::size_t>(filled)) : std::string();
        ++analyses;
        if (analyze)
            return analyze(header, filled);
        mX = 720;
        mY = 486;
        mPixel = OmekTypeYuv8;
        return true;
    }

    bool ExportHeader(char*, int, int* filled) override
    {
        if (filled)
            *filled = 0;
        return true;
    }

    bool CreateHeader() override
    {
        ++headersCreated;
        return createHeaderResult;
    }

    std::function<bool(const char*, int)> analyze;
    std::string analysedBytes;
    int analyses = 0;
    int headersCreated = 0;
    bool createHeaderResult = true;

private:
    int* mDestroyed;
};
