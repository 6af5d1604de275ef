// The MXF clip tests' view of a metadata set's property: its bytes as
// dotted hexadecimal ("06.0e.2b.34..."), the form labels are written in.
#pragma once

#include "platform/mxflib/MDObject.h"

#include <cstdio>
#include <string>

namespace mxfclip {

// The bytes of property name of set d, or "" when d or the property is absent.
inline std::string Hex(const mxflib::MDObjectPtr& d, const char* name)
{
    mxflib::MDObjectPtr p = d ? d->Child(std::string(name)) : mxflib::MDObjectPtr();
    if (!p)
        return "";
    std::string out;
    const mxflib::DataChunk& v = p->GetData();
    for (std::size_t i = 0; i < v.Size; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, i ? ".%02x" : "%02x", v.Data[i]);
        out += b;
    }
    return out;
}

}  // namespace mxfclip
