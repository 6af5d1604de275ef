// A clip class for tests: the four operations every format module must give
// answered trivially, on top of any clip base class. Tests derive from it
// and override only what they look at.
#pragma once

#include "omek/io/omek_io.h"

template <class Base = OmekIo>
class StubClip : public Base {
public:
    explicit StubClip(const char* typeKey = "STUB") : mKey(typeKey) {}

    const char* GetTypeKey() override { return mKey; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return true; }
    bool ExportHeader(char*, int, int* filled) override
    {
        if (filled)
            *filled = 0;
        return true;
    }
    bool CreateHeader() override { return true; }

private:
    const char* mKey;
};
