// The C++ share of the processing-framework host program: a C++ host gives
// the library its memory manager at mlOpen through a getter, and names the
// colour formats of its pictures by the framework's data IDs. The C program
// reaches both through the C functions below.
#include "qemcore/colour/DataItemsCEC.h"
#include "testing/pcf/HostMemoryPool.h"

#include <cstddef>
#include <cstdint>

namespace {

qemtest::HostMemory& Memory()
{
    // Room for the float frames of every buffer in flight at 1080 lines.
    static qemtest::HostMemory memory(std::uint64_t{1} << 30);
    return memory;
}

}  // namespace

extern "C" void* HostPcfMemoryManager(void* zero)
{
    (void)zero;
    return &Memory().Manager();
}

extern "C" std::size_t HostPcfBlocksInUse(void)
{
    return Memory().Pool().BlocksInUse();
}

// The data IDs of Y'PbPr with the Rec. 709 matrix, full range: the colour
// representation and the encoding range of the program's pictures.
extern "C" void HostPcfColourIds(std::int64_t* representation, std::int64_t* range)
{
    namespace CEC = ProcessingCoreFramework::DataItemsCEC;
    *representation = static_cast<std::int64_t>(CEC::IDColorRepresentationYPbPr709.GetID());
    *range = static_cast<std::int64_t>(CEC::IDEncodingRangeFull.GetID());
}
