// The base of the elements of the edit-list importers' intrusive node lists
// (two links, both null while the node is in no list), and the track masks
// of the importers' channel strings ("V", "A1V", "A12V", "V,A1,A2", ...).
#pragma once

#include <cstdint>

namespace bc {

template <typename T>
class Node {
public:
    Node() = default;
    // A copy is in no list.
    Node(const Node&) : next(nullptr), previous(nullptr) {}
    Node& operator=(const Node&) { return *this; }
    virtual ~Node() = default;

    T* next = nullptr;
    T* previous = nullptr;
};

// Video tracks of a channel string (bit 0 = track 1): 0 without an upper-case
// 'V'; 1 when the 'V' stands alone (followed by the end, 'A' or ','); else
// each character up to the next 'A', ',' or the end sets bit ((c - '1') mod
// 32): "V2" gives 2, "V12" 3. A null string gives 0.
inline std::uint32_t VideoTrackMask(const char* channels)
{
    if (!channels)
        return 0;
    const char* v = channels;
    while (*v && *v != 'V')
        ++v;
    if (!*v)
        return 0;
    ++v;
    if (!*v || *v == 'A' || *v == ',')
        return 1;
    std::uint32_t mask = 0;
    for (; *v && *v != 'A' && *v != ','; ++v)
        mask |= 1U << ((static_cast<unsigned char>(*v) - static_cast<unsigned>('1')) & 31U);
    return mask;
}

// Audio tracks (bit 0 = channel 1): from the first upper-case 'A' to the end
// every character other than 'A' and ',' sets bit ((c - '1') mod 32): "A1,A2"
// gives 3, "A12" 3, and a 'V' after the first 'A' sets bit 5.
inline std::uint32_t AudioTrackMask(const char* channels)
{
    if (!channels)
        return 0;
    const char* a = channels;
    while (*a && *a != 'A')
        ++a;
    std::uint32_t mask = 0;
    for (; *a; ++a)
        if (*a != 'A' && *a != ',')
            mask |= 1U << ((static_cast<unsigned char>(*a) - static_cast<unsigned>('1')) & 31U);
    return mask;
}

}  // namespace bc
