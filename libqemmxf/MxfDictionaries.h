// The four dictionaries of the MXF library, in the layer's compiled record
// form: DictData (types, sets and packs of the MXF standards, labels),
// DictData_as11 (the AS-11 core, segmentation and UK DPP frameworks),
// DictData_st377_4 (multichannel audio labelling) and DictData_various
// (JPEG 2000, AVC, timed text and text-based metadata). They are loaded in
// this order by LoadFreeMxfDictionary.
#pragma once

#include "platform/mxflib/Dictionary.h"

#include <cstddef>

namespace QemMxf {

extern const mxflib::DictRecord DictData[];
extern const std::size_t DictDataCount;
extern const mxflib::DictRecord DictData_as11[];
extern const std::size_t DictData_as11Count;
extern const mxflib::DictRecord DictData_st377_4[];
extern const std::size_t DictData_st377_4Count;
extern const mxflib::DictRecord DictData_various[];
extern const std::size_t DictData_variousCount;

} // namespace QemMxf
