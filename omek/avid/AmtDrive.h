// awc::AmtDrive: the checker of media-drive targets on Avid shared storage,
// built from a clip's option text. It answers whether a target exists, can be
// created and is writable, and how full its volume is.
#pragma once

#include <cstdint>
#include <string>

namespace awc {

class AmtDrive {
public:
    explicit AmtDrive(const char* options);
    ~AmtDrive();
    AmtDrive(const AmtDrive&) = delete;
    AmtDrive& operator=(const AmtDrive&) = delete;

    // Whether the target exists, was created (when create is set) and is
    // writable; false on failure.
    bool CheckPath(bool* exists, bool* writable, bool* created, const char* path, bool create, bool folder,
                   bool file);
    // Used and free bytes of the target's volume; false on failure.
    bool CheckVolume(std::int64_t* used, std::int64_t* free, const char* path, bool folder, bool file);

private:
    std::string mOptions;
};

}  // namespace awc
