#include "omek/codec/OmekAncTools.h"

#include <algorithm>
#include <cstring>

namespace OmekAncTools {

void CollectMpegUserData(int length, const std::uint8_t* data, OmekMpegUserData* record)
{
    if (!data || !record || length < 1)
        return;
    const bool ga94 = length >= 5 && std::memcmp(data, "GA94", 4) == 0;
    if (ga94 && data[4] == 3) {
        const bool keepOld = record->captionLength >= length && record->captionLength > 0 && record->caption[0] != 3;
        if (!keepOld) {
            const int n = std::min(length, static_cast<int>(sizeof record->caption));
            std::memcpy(record->caption, data, static_cast<std::size_t>(n));
            record->captionLength = n;
        }
    } else if (data[0] == 3) {
        const bool empty = record->captionLength < 1;
        const bool shorterScte = !empty && record->captionLength < length && record->caption[0] == 3;
        if (empty || shorterScte) {
            const int n = std::min(length, static_cast<int>(sizeof record->caption));
            std::memcpy(record->caption, data, static_cast<std::size_t>(n));
            record->captionLength = n;
        }
    } else if (length >= 4 && std::memcmp(data, "DTG1", 4) == 0) {
        const int n = std::min(length, static_cast<int>(sizeof record->afd));
        std::memcpy(record->afd, data, static_cast<std::size_t>(n));
        record->afdLength = n;
    } else if (ga94 && data[4] == 6) {
        const int n = std::min(length, static_cast<int>(sizeof record->bar));
        if (n > record->barLength) {
            std::memcpy(record->bar, data, static_cast<std::size_t>(n));
            record->barLength = n;
        }
    }
}

}  // namespace OmekAncTools
