// The labels and keys the kit's files are written with: per essence kind
// its essence container label, its default picture coding label and the
// item and element types of its generic container key (ST 379-1); the
// operational patterns and the fixed keys; and the setters of the label
// and rational items the metadata takes them in.
#pragma once

#include "platform/mxflib/MDObject.h"
#include "platform/mxflib/Types.h"

#include <string>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

struct EssenceLabels {
    int code;
    mxflib::UInt8 container[16];
    mxflib::UInt8 coding[16];  // zero: none
    mxflib::UInt8 item;        // generic container item type
    mxflib::UInt8 element;     // element type
};

// OP1a (internal essence, stream file, multi-track) and OP-Atom.
extern const mxflib::UInt8 kOp1a[16];
extern const mxflib::UInt8 kOpAtom[16];
extern const mxflib::UInt8 kMultipleWrappings[16];
extern const mxflib::UInt8 kSystemItemKey[16];
// The first 12 bytes of every essence element key.
extern const mxflib::UInt8 kElementPrefix[12];

// The labels of an essence kind; null for a kind the kit does not write.
const EssenceLabels* LabelsOf(int code);
bool IsSound(int code);
// The element type of a clip-wrapped element of an essence kind.
mxflib::UInt8 ClipElementType(int code);
// The coding label the table gives an essence kind, for the metadata
// written before the essence: false where it has none.
bool DefaultCodingLabel(int code, mxflib::UInt8 label[16]);

void SetRational(const mxflib::MDObjectPtr& object, const mxflib::UL& key, int n, int d);
void SetRational(const mxflib::MDObjectPtr& object, const std::string& name, int n, int d);
void SetLabel(const mxflib::MDObjectPtr& object, const mxflib::UL& key, const mxflib::UInt8* label);
void SetLabel(const mxflib::MDObjectPtr& object, const std::string& name, const mxflib::UInt8* label);

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
