// The elements of the edit-list importers' intrusive node lists (two links,
// both null while the node is in no list), the list that owns them, and the
// track masks of the importers' channel strings ("V", "A1V", "A12V",
// "V,A1,A2", ...).
#pragma once

#include <cstdint>
#include <memory>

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

// A doubly linked list of Node<T> elements that owns them: removing an
// element through Remove or Clear, or destroying the list, destroys it.
template <typename T>
class NodeList {
public:
    NodeList() = default;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;
    ~NodeList() { Clear(); }

    T* First() const { return mFirst; }
    T* Last() const { return mLast; }
    bool IsEmpty() const { return mFirst == nullptr; }

    // Puts the node at the end; false (nothing changes) for a null node.
    bool Append(std::unique_ptr<T> node)
    {
        if (!node)
            return false;
        T* raw = node.release();
        raw->previous = mLast;
        raw->next = nullptr;
        if (mLast)
            mLast->next = raw;
        else
            mFirst = raw;
        mLast = raw;
        return true;
    }

    // Links the node right after `after`, which must be in this list; false
    // when either is null.
    bool InsertAfter(std::unique_ptr<T> node, T* after)
    {
        if (!node || !after)
            return false;
        if (!after->next)
            return Append(std::move(node));
        T* raw = node.release();
        raw->previous = after;
        raw->next = after->next;
        after->next->previous = raw;
        after->next = raw;
        return true;
    }

    // Takes the node out of the chain and hands it back; null for null.
    std::unique_ptr<T> Unlink(T* node)
    {
        if (!node)
            return nullptr;
        if (node->previous)
            node->previous->next = node->next;
        if (node->next)
            node->next->previous = node->previous;
        if (mFirst == node)
            mFirst = node->next;
        if (mLast == node)
            mLast = node->previous;
        node->next = nullptr;
        node->previous = nullptr;
        return std::unique_ptr<T>(node);
    }

    // Destroys the node when it is in this list; false (nothing changes)
    // otherwise.
    bool Remove(T* node)
    {
        for (T* n = mFirst; n; n = n->next)
            if (n == node) {
                Unlink(node);
                return true;
            }
        return false;
    }

    void Clear()
    {
        while (mFirst)
            Unlink(mFirst);
    }

    int Count() const
    {
        int count = 0;
        for (const T* n = mFirst; n; n = n->next)
            ++count;
        return count;
    }

private:
    T* mFirst = nullptr;
    T* mLast = nullptr;
};

// Cuts a clip node with pictures and sound into its video part (the node,
// channels "V") and its audio part (a copy with audioChannels, flagged as
// the audio half) right after it; the audio part.
template <typename T>
T* SplitVideoAndAudio(NodeList<T>& list, T* node, const char* audioChannels)
{
    auto audio = std::make_unique<T>(*node);
    node->SetChannels("V");
    node->mAudioPart = 0;
    audio->SetChannels(audioChannels);
    audio->mAudioPart = 1;
    T* inserted = audio.get();
    return list.InsertAfter(std::move(audio), node) ? inserted : node;
}

namespace detail {
// Bit of a track digit '1'..'9' (track 1 = bit 0); 0 for anything else.
inline std::uint32_t TrackDigitBit(char c)
{
    return c >= '1' && c <= '9' ? 1U << (c - '1') : 0U;
}
}  // namespace detail

// Video tracks of a channel string (bit 0 = track 1): 0 without an upper-case
// 'V'; 1 when the 'V' stands alone (followed by the end, 'A' or ','); else
// each digit up to the next 'A', ',' or the end sets the bit of its track:
// "V2" gives 2, "V12" 3. A 'V' followed by no digit at all still means track
// 1. A null string gives 0.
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
    std::uint32_t mask = 0;
    for (; *v && *v != 'A' && *v != ','; ++v)
        mask |= detail::TrackDigitBit(*v);
    return mask ? mask : 1U;
}

// Audio tracks (bit 0 = channel 1): from the first upper-case 'A' to the end
// every digit 1..9 sets the bit of its channel: "A1,A2" gives 3, "A12" 3;
// other characters (a 'V' after the audio digits, '0', blanks) mark nothing.
inline std::uint32_t AudioTrackMask(const char* channels)
{
    if (!channels)
        return 0;
    const char* a = channels;
    while (*a && *a != 'A')
        ++a;
    std::uint32_t mask = 0;
    for (; *a; ++a)
        mask |= detail::TrackDigitBit(*a);
    return mask;
}

}  // namespace bc
