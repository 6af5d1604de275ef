#include "qemcore/ProductVersion.h"

#include <cstdio>

namespace QemCore {

std::string ProductVersion::ToString() const
{
    char text[1024];
    if (mSuffix.empty())
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", mMajor, mMinor, mPatch, mBuild);
    else
        std::snprintf(text, sizeof text, "%d.%d.%d.%d.%s", mMajor, mMinor, mPatch, mBuild, mSuffix.c_str());
    return text;
}

bool ProductVersion::SetFromProduct(const std::string& product)
{
    if (product == "Moravent" || product == "Brix" || product == "Velpra4" || product == "Velpra4K") {
        mMajor = 6;
        mMinor = 0;
        mPatch = 0;
        mBuild = 0;
        return true;
    }
    if (product == "Quildo" || product == "Ostrel") {
        mMajor = 3;
        mMinor = 3;
        mPatch = 0;
        mBuild = 0;
        mSuffix = "alpha";
        return true;
    }
    return false;
}

}  // namespace QemCore
