#include "omek/avid/AmtDrive.h"

#include "omek/avid/OmekAvidLog.h"

// The checks need the Avid media toolkit, which this build does not carry:
// every question fails with a logged reason and nothing is reported as known.
#define AMT_FAIL(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_AMT_DRIVE_SOURCE text)

namespace awc {

AmtDrive::AmtDrive(const char* options) : mOptions(options ? options : "") {}

AmtDrive::~AmtDrive() = default;

bool AmtDrive::CheckPath(bool* exists, bool* writable, bool* created, const char*, bool, bool, bool)
{
    if (exists)
        *exists = false;
    if (writable)
        *writable = false;
    if (created)
        *created = false;
    AMT_FAIL("awc::AmtDrive::CheckPath - Avid media toolkit not available");
    return false;
}

bool AmtDrive::CheckVolume(std::int64_t* used, std::int64_t* free, const char*, bool, bool)
{
    if (used)
        *used = 0;
    if (free)
        *free = 0;
    AMT_FAIL("awc::AmtDrive::CheckVolume - Avid media toolkit not available");
    return false;
}

}  // namespace awc
