/*
 * Builds cache keys: the decimal number, then a space and the suffix if one is given, so 12 and
 * "a" give "12 a"; an exception is logged and gives an empty key.
 */
#include "omek/io/OmekRoCache.h"

#include "omek/io/OmekIoLog.h"

#include <exception>

std::string OmekRoCache::NewKey(std::int64_t number, const char* suffix)
{
    try {
        std::string key = std::to_string(number);
        if (suffix) {
            key += ' ';
            key += suffix;
        }
        return key;
    } catch (const std::exception&) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_ROCACHE_SOURCE "OmekRoCache::NewKey - caught exception");
        return std::string();
    }
}
