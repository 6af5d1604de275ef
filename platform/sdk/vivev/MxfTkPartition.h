// The parts of a kit file's partitions that stand on their own: the
// identification of the writing application, the file descriptor of the
// file package and the essence container batch.
#pragma once

#include "platform/mxflib/MDObject.h"
#include "platform/mxflib/Types.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

// The Identification set of the writing application: company, product and
// version, the product UID, the modification date (time) and the caller's
// properties over them. A P2 file (p2) has company name, product name and
// version string in fields of 32, 32 and 8 bytes that follow each other at
// a fixed place in the file; the platform text in front of them ("VIVEv")
// takes platformPad bytes of padding to put them there.
mxflib::MDObjectPtr NewIdentification(bool p2, int platformPad, const std::string& time,
                                      const std::map<mxflib::UL, std::vector<mxflib::UInt8>>& properties);

// The file package's descriptor: the one descriptor of a file of one
// stream, else a multiple descriptor of the file's rate and duration
// (when known, not negative) that names them all.
mxflib::MDObjectPtr FileDescriptorOf(const std::vector<mxflib::MDObjectPtr>& descriptors, mxflib::Rational rate,
                                     mxflib::Length duration);

// The essence container labels of a file's declared streams, each once,
// with the label of multiple wrappings where more than one stream is
// declared.
std::vector<mxflib::UL> EssenceContainerBatch(const std::vector<std::array<mxflib::UInt8, 16>>& streams);

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
