// ProcessingCoreFramework::ErrorStatus: the result code of the processing
// framework's allocations, set-up and render operations.
#pragma once

#include <cstdint>

namespace ProcessingCoreFramework {

enum ErrorStatus : std::int32_t {
    StatusUnknown = 0,                // nothing recorded yet
    StatusSuccess = 1,
    StatusError = 2,                  // general failure
    StatusErrorSetup = 3,             // a render task could not be set up
    StatusErrorRender = 4,            // a render task failed
    StatusErrorBufferAllocation = 5,  // a memory pool could not provide the memory; passed on unlogged
    StatusErrorBufferCreation = 6,    // a buffer could not be created: a precondition failed
};

}  // namespace ProcessingCoreFramework
