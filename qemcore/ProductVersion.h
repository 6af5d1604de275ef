// The product and toolkit version written into the identification sets of
// MXF files.
#pragma once

#include <cstdint>
#include <string>

namespace QemCore {

class ProductVersion {
public:
    // "major.minor.patch.build", followed by ".suffix" when there is a suffix
    // (at most 1023 characters).
    std::string ToString() const;
    // Sets the version of one of the system's own products (exact, case
    // sensitive name); false and nothing changed for any other name.
    bool SetFromProduct(const std::string& product);

    std::int32_t mMajor = 0;
    std::int32_t mMinor = 0;
    std::int32_t mPatch = 0;
    std::int32_t mBuild = 0;
    std::string mSuffix;  // release suffix, empty for a release
    std::string mProductName;  // the product the version belongs to
};

}  // namespace QemCore
