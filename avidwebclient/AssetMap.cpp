#include "avidwebclient/AssetMap.h"

#include <cstring>

namespace awc {

AssetMap::AssetMap(const AssetMap& other)
{
    *this = other;
}

AssetMap& AssetMap::operator=(const AssetMap& other)
{
    if (this == &other)
        return *this;
    // The data always follows the source: an empty source leaves no stale
    // bytes of an earlier call behind.
    if (other.mData.size > 0 && other.mData.data) {
        if (char* data = mData.Request(other.mData.size))
            std::memcpy(data, other.mData.data, static_cast<std::size_t>(other.mData.size));
    } else {
        QemCore::Blob empty;
        mData.Swap(empty);
    }
    mAssets = other.mAssets;
    return *this;
}

std::string AssetMap::GetValue(const std::string& asset, const std::string& attribute) const
{
    const auto found = mAssets.find(asset);
    if (found == mAssets.end())
        return {};
    const auto value = found->second.find(attribute);
    return value == found->second.end() ? std::string() : value->second;
}

bool AssetMap::SetData(int count, const void* source)
{
    if (count < 1 || !source)
        return false;
    char* data = mData.Request(count);
    if (!data)
        return false;
    std::memcpy(data, source, static_cast<std::size_t>(count));
    return true;
}

}  // namespace awc
