/*
 * Forwards to the MXF helper layer's loader and returns its result unchanged.
 */
#include "testing/mxf/MxfDictionary.h"

#include "libqemmxf/MxfHelpers.h"

namespace qemtest {

bool LoadMxfDictionary()
{
    return QemMxf::LoadFreeMxfDictionary();
}

}  // namespace qemtest
