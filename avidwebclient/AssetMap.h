// awc::AssetMap: the result record of an Interplay call: the attributes of
// the assets it returned, by asset key and attribute name (both ordered
// byte-wise), and a buffer for file data it fetched.
#pragma once

#include "avidwebclient/AwcExport.h"
#include "qemcore/Blob.h"

#include <map>
#include <string>

namespace awc {

class AWC_EXPORT AssetMap {
public:
    AssetMap() = default;
    AssetMap(const AssetMap& other);
    // Deep copy of the assets and of the data bytes; a source without data
    // leaves the target without data.
    AssetMap& operator=(const AssetMap& other);

    // The value, or an empty string when the asset or the attribute (exact,
    // case-sensitive name) is missing. Never inserts.
    std::string GetValue(const std::string& asset, const std::string& attribute) const;
    std::string GetMobId(const std::string& asset) const { return GetValue(asset, "MOB ID"); }
    std::string GetDisplayName(const std::string& asset) const { return GetValue(asset, "Display Name"); }
    std::string GetType(const std::string& asset) const { return GetValue(asset, "Type"); }

    // Copies count bytes into mData; false for count < 1, a null source or a
    // failed buffer request.
    bool SetData(int count, const void* source);

    std::map<std::string, std::map<std::string, std::string>> mAssets;
    QemCore::Blob mData;
};

}  // namespace awc
