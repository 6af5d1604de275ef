#include "omek/gxf/OmekGxfLib.h"

#include <cstring>

OmekGxfLib::~OmekGxfLib()
{
    DropFlt();
}

std::uint32_t OmekGxfLib::GetFltFieldsPerEntry() const
{
    if (mpFlt && mFltEntries != 0 && mFltFieldsPerEntry != 0)
        return mFltFieldsPerEntry;
    return 2 * mDefaultFltFieldsPerEntry;
}

void OmekGxfLib::DropFlt()
{
    delete[] mpFlt;
    mpFlt = nullptr;
    mFltEntries = 0;
    mFltEntriesFilled = 0;
    mFltFieldsPerEntry = 0;
}

namespace {

std::uint32_t Be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

GxfMediaPreamble OmekGxfLib::DecodeMediaPreamble(const void* bytes, int size)
{
    GxfMediaPreamble preamble;
    if (!bytes || size < 16)
        return preamble;
    const auto* p = static_cast<const unsigned char*>(bytes);
    preamble.mMediaType = p[0];
    preamble.mTrackNumber = p[1];
    preamble.mMediaFieldNumber = Be32(p + 2);
    std::memcpy(preamble.mFieldInformation, p + 6, 4);
    preamble.mTimeLineFieldNumber = Be32(p + 10);
    preamble.mFlags = p[14];
    return preamble;
}

bool OmekGxfLib::IsKnownPacketType(int type)
{
    switch (type) {
    case 0xBC:  // map
    case 0xBF:  // media
    case 0xFB:  // end of stream
    case 0xFC:  // field locator table
    case 0xFD:  // UMF
    case 0xFA:
    case 0xFE:
    case 0xFF: return true;
    default: return false;
    }
}

bool OmekGxfLib::IsVideoMediaType(std::uint32_t mediaType)
{
    switch (mediaType) {
    case 3:
    case 4:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 20:
    case 22:
    case 23:
    case 25:
    case 26: return true;
    default: return false;
    }
}
