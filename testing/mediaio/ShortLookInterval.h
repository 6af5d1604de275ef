// The look interval of OmekIo::IsModified, the file cache's refresh
// settings (cache_refresh_before_eof, cache_refresh_at_eof), set short for
// the life of the object and put back after it: for tests of files that
// nothing writes when they are read (cut copies, recordings whose disk
// failed), where the judgement "finished" is a precondition and not what is
// tested, it then comes after tens of milliseconds instead of the default
// two seconds a file. The growth judgement itself, with the default
// interval, is tested in omek/io's tests and by the followers of growing
// recordings.
#pragma once

#include "omek/io/OmekIoSettings.h"

namespace qemtest {

class ShortLookInterval {
public:
    explicit ShortLookInterval(double seconds = 0.05)
        : mBeforeEof(GlobalOmekIoSettings().cacheRefreshBeforeEof), mAtEof(GlobalOmekIoSettings().cacheRefreshAtEof)
    {
        GlobalOmekIoSettings().cacheRefreshBeforeEof = seconds;
        GlobalOmekIoSettings().cacheRefreshAtEof = seconds;
    }
    ~ShortLookInterval()
    {
        GlobalOmekIoSettings().cacheRefreshBeforeEof = mBeforeEof;
        GlobalOmekIoSettings().cacheRefreshAtEof = mAtEof;
    }
    ShortLookInterval(const ShortLookInterval&) = delete;
    ShortLookInterval& operator=(const ShortLookInterval&) = delete;

private:
    double mBeforeEof;
    double mAtEof;
};

}  // namespace qemtest
