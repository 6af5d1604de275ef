// The MXF dictionary for tests of layers below the one that loads it in
// the product (the MXF kit layer's tests build metadata objects by name).
#pragma once

namespace qemtest {

// Loads the MXF library's dictionaries once; false when they do not load.
bool LoadMxfDictionary();

}  // namespace qemtest
