// Metadata packets of an extension header: OmekMetadataPacket is one ANC
// packet (or, with keys of -1, a filter), OmekMultipleMetadataPackets an
// ordered collection that parses, filters and rebuilds extension headers.
#pragma once

#include <cstdint>
#include <vector>

struct OmekMetadataPacket {
    std::uint8_t mPayLoad[256] = {};
    int mPayLoadSize = 0;
    int mVanc = -1;   // 0 or 1; -1: any
    int mDid = -1;    // 0-255; -1: any
    int mSdid = -1;   // 0-255; -1: any
    int mLine = -1;   // 0-63; -1: any
    int mField = -1;  // 0 first field, 1 after "ANF", 2 after "ANG"; -1: any

    OmekMetadataPacket() = default;
    OmekMetadataPacket(int vanc, int did, int sdid, int line, int field, const std::uint8_t* payload = nullptr,
                       int size = 0);

    bool IsValid() const;
    // Keys that are 0 or more in both are equal, and non-empty payloads in
    // both are equal.
    bool Matches(const OmekMetadataPacket& other) const;
};

class OmekMultipleMetadataPackets {
public:
    OmekMultipleMetadataPackets() = default;
    OmekMultipleMetadataPackets(const void* header, int size);

    bool Push(const OmekMetadataPacket& packet);
    bool Push(const OmekMultipleMetadataPackets& other, const OmekMetadataPacket& filter);
    // Parses a header; on failure the collection is emptied.
    bool Push(const void* header, int size);
    bool PushQemExtensionHeader(const void* header, int size);
    bool Erase(const OmekMetadataPacket& packet);
    // Serialises the collection as a native header. On failure the buffer
    // stays as it was.
    bool GetQemExtensionHeader(void* header, int* filled, int allocated) const;

    const std::vector<OmekMetadataPacket>& Packets() const { return mPackets; }
    bool NativeOrder() const { return mNative; }
    void Clear() { mPackets.clear(); }

private:
    std::vector<OmekMetadataPacket> mPackets;
    bool mNative = true;
};
