// OmekCallback: a callback object with one operation that takes a buffer, its
// length and a count and answers success. Clips hand such objects around in
// shared holders (a transwrap source, an encode-to target); Invoke calls the
// object a holder keeps.
#pragma once

#include "platform/qemlog/OmekLog.h"

#include <memory>

class OmekCallback {
public:
    virtual ~OmekCallback() = default;
    virtual bool operator()(const void* buffer, int length, int count) = 0;

    // Calls the held object with the three values; false (logged) when the
    // holder is empty.
    static bool Invoke(const std::shared_ptr<OmekCallback>& holder, const void* buffer, int length, int count)
    {
        if (!holder) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, "vrel/omek/omek_io: OmekCallback::Invoke - !holder");
            return false;
        }
        return (*holder)(buffer, length, count);
    }
};
