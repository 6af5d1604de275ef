// Camera-raw metadata that a clip hands to the consumers of
// OmekIo::GetDarkMetadata: an abstract record and the plain form that keeps
// a copy of some bytes (a camera's colour parameters, a whole frame file).
// Both are held through shared pointers.
#pragma once

#include "qemcore/Blob.h"

#include <cstring>

namespace QemRaw {

class DarkMetadata {
public:
    virtual ~DarkMetadata() = default;
    virtual bool IsValid() const = 0;
};

class DarkMetadataBlob : public DarkMetadata {
public:
    // A copy of length bytes; invalid when they cannot be held.
    DarkMetadataBlob(const void* bytes, int length)
    {
        if (bytes && length > 0 && mBlob.Request(length)) {
            std::memcpy(mBlob.data, bytes, static_cast<std::size_t>(length));
            mLength = length;
            mValid = true;
        }
    }
    bool IsValid() const override { return mValid; }
    const char* Data() const { return mValid ? mBlob.data : nullptr; }
    int Length() const { return mLength; }

private:
    QemCore::Blob mBlob;
    int mLength = 0;
    bool mValid = false;
};

}  // namespace QemRaw
