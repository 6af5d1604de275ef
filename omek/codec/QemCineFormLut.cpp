// The Log90 tables of CineForm raw material.
#include "omek/codec/QemCineFormLut.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/Blob.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

// Builds two 16-bit curve tables on demand and hands out pointers into file-level blobs, which
// callers may read but do not own. Both accessors go through one helper, to which each passes its
// own flag, blob and builder. The helper runs the builder under the shared lock and sets the flag
// once the builder has succeeded.
#define CINEFORM_FILE "vrel/omek/qem_cineform"

namespace QemCineForm {

namespace {

const int kEntries = 65536;

// One lock guards the building of both tables; the built flags are atomic so
// that a reader that sees a flag set also sees the finished table.
std::mutex gLock;
QemCore::Blob gLinToLog90;
QemCore::Blob gLog90ToLin;
std::atomic<bool> gLinToLog90Built{false};
std::atomic<bool> gLog90ToLinBuilt{false};

void LogFailure(const char* text, const char* function)
{
    QemCore::Log(0, 0, "", text, CINEFORM_FILE, __LINE__, function);
}

bool CreateLinToLog90()
{
    if (!gLinToLog90.Request(kEntries * 2)) {
        LogFailure("QemCineForm::Lut::CreateLinToLog90 - QemCore::Blob::Request() failed",
                   "QemCineForm::Lut::CreateLinToLog90");
        return false;
    }
    auto* table = reinterpret_cast<std::uint16_t*>(gLinToLog90.data);
    const double scale = 65536.0 / std::log(90.0);
    for (int i = 0; i < kEntries; ++i) {
        const double v = std::min(std::log(1.0 + 89.0 * i / 65536.0) * scale, 65535.0);
        table[i] = static_cast<std::uint16_t>(v);
    }
    return true;
}

bool CreateLog90ToLin()
{
    if (!gLog90ToLin.Request(kEntries * 2)) {
        LogFailure("QemCineForm::Lut::CreateLog90ToLin - QemCore::Blob::Request() failed",
                   "QemCineForm::Lut::CreateLog90ToLin");
        return false;
    }
    // The exponent is sampled at i / 65536 but the result is scaled by 65535, so the last entry is
    // 65530, not 65535. Entry 32768 is (sqrt(90) - 1) / 89 x 65535 = 6249.
    auto* table = reinterpret_cast<std::uint16_t*>(gLog90ToLin.data);
    for (int i = 0; i < kEntries; ++i)
        table[i] = static_cast<std::uint16_t>((std::pow(90.0, i / 65536.0) - 1.0) / 89.0 * 65535.0);
    return true;
}

const std::uint16_t* Table(std::atomic<bool>& built, QemCore::Blob& blob, bool (*create)(), const char* failure,
                           const char* function)
{
    if (!built.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(gLock);
        // Another thread may have built the table while this one waited for the lock, so the flag
        // is read again. The lock already gives the ordering, hence the relaxed load.
        if (!built.load(std::memory_order_relaxed)) {
            if (!create()) {
                // The flag stays clear after a failure, so the next call tries to build the table
                // again.
                LogFailure(failure, function);
                return nullptr;
            }
            built.store(true, std::memory_order_release);
        }
    }
    return reinterpret_cast<const std::uint16_t*>(blob.data);
}

}  // namespace

const std::uint16_t* Lut::LinToLog90()
{
    return Table(gLinToLog90Built, gLinToLog90, CreateLinToLog90, "QemCineForm::Lut::LinToLog90 - CreateLinToLog90() failed",
                 "QemCineForm::Lut::LinToLog90");
}

const std::uint16_t* Lut::Log90ToLin()
{
    return Table(gLog90ToLinBuilt, gLog90ToLin, CreateLog90ToLin, "QemCineForm::Lut::Log90ToLin - CreateLog90ToLin() failed",
                 "QemCineForm::Lut::Log90ToLin");
}

}  // namespace QemCineForm
