// OmekGxfLib: the GXF packet library (SMPTE 360M) of the GXF reader. This
// holds the packet tests, the media preamble decoder and the field locator
// table state; the packet parsing around them belongs to the GXF reader.
#pragma once

#include <cstdint>

// The 16 bytes behind the packet header of a media packet (type 0xBF),
// decoded; numbers in the file are big-endian.
struct GxfMediaPreamble {
    std::uint32_t mMediaType = 0;
    std::uint8_t mTrackNumber = 0;
    std::uint32_t mMediaFieldNumber = 0;
    std::uint8_t mFieldInformation[4] = {};  // in file order, not interpreted
    std::uint32_t mTimeLineFieldNumber = 0;
    std::uint8_t mFlags = 0;
};

class OmekGxfLib {
public:
    OmekGxfLib() = default;
    ~OmekGxfLib();
    OmekGxfLib(const OmekGxfLib&) = delete;
    OmekGxfLib& operator=(const OmekGxfLib&) = delete;

    // Fields one table entry reaches: the table's value when a table with
    // entries and a value is held, else twice the default (128).
    std::uint32_t GetFltFieldsPerEntry() const;
    // Releases the table; positions no longer come from it.
    void DropFlt();
    // The preamble at bytes; all zero when bytes is null or size below 16.
    static GxfMediaPreamble DecodeMediaPreamble(const void* bytes, int size);
    // Map, media, end of stream, field locator table, UMF and 0xFA, 0xFE,
    // 0xFF.
    static bool IsKnownPacketType(int type);
    static bool IsVideoMediaType(std::uint32_t mediaType);

    // The field locator table (byte positions, owned, new[]) as the reader
    // takes it from the field locator table packet.
    std::uint64_t* mpFlt = nullptr;
    std::uint32_t mFltEntries = 0;
    std::uint32_t mFltEntriesFilled = 0;
    std::uint32_t mFltFieldsPerEntry = 0;
    const std::uint32_t mDefaultFltFieldsPerEntry = 64;
};
