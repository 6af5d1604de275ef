// Support of the qemml tests: simulated boards enumerated as the library
// does when it is loaded, a collector of the host log callback, and small
// helpers for parameter lists.
#pragma once

#include "qemml/ml.h"

#include "testing/board/BoardFixture.h"

#include <string>
#include <vector>

namespace qemmltest {

// Two video boards of two channels each on cards 0 and 1 (board types 18
// and 21), 16 audio channels, rasters 0, 1, 34, 45 and 111; jacks "output"
// and "input".
std::string TwoBoardProfile();

// Loads the profile and runs the library's board enumeration over it; the
// destructor forgets the devices again. No path may stay open.
class ScopedLibrary {
public:
    explicit ScopedLibrary(const std::string& profile = TwoBoardProfile());
    ~ScopedLibrary();
    ScopedLibrary(const ScopedLibrary&) = delete;
    ScopedLibrary& operator=(const ScopedLibrary&) = delete;

    bool Loaded() const { return mBoard.Loaded(); }
    const std::string& Error() const { return mBoard.Error(); }

private:
    qemtest::ScopedBoard mBoard;
};

// The host log callback of the tests: collects every line in order.
int CollectLog(int level, const char* text);
std::vector<std::string> LogLines();
bool LogHas(const std::string& text);
bool LogHasPart(const std::string& part);
void ClearLog();
// Installs CollectLog on an open path.
void InstallLog(MLopenid handle);
// The bytes of one picture in the path's image format
// (ML_IMAGE_BUFFER_SIZE_INT32): the least a picture buffer must hold.
MLint32 FrameBytes(MLopenid handle);

// A list entry.
MLpv Pv(MLint64 param, MLint32 value);
MLpv Pv64(MLint64 param, MLint64 value);
MLpv PvPointer(MLint64 param, void* pointer, MLint32 length = 0, MLint32 maxLength = 0);
MLpv PvEnd();

// The entries of a list up to its terminator.
std::vector<MLpv> Entries(const MLpv* list);
// The text of a byte-array entry.
std::string Text(const MLpv& pv);
std::vector<std::int64_t> Int64s(const MLpv& pv);
std::vector<std::int32_t> Int32s(const MLpv& pv);

}  // namespace qemmltest
