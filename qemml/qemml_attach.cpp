// What the shared library does when a process loads it: the board
// enumeration runs once, before any export can be called.
#include "qemml/qemml.h"

namespace {

__attribute__((constructor)) void QemmlProcessAttach()
{
    qemml_library_attach();
}

}  // namespace
