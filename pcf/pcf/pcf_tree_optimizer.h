// ProcessingCoreFramework::RenderTreeOptimization::RenderTreeOptimizer: rewrites a render tree for the
// board before it is set up for rendering. It has no rewrite yet: the output
// is a copy of the input.
#pragma once

#include "pcf/pcf/pcf_tree.h"

namespace ProcessingCoreFramework {
namespace RenderTreeOptimization {

class RenderTreeOptimizer {
public:
    RenderTreeOptimizer() = default;
    ~RenderTreeOptimizer() = default;
    RenderTreeOptimizer(const RenderTreeOptimizer&) = delete;
    RenderTreeOptimizer& operator=(const RenderTreeOptimizer&) = delete;

    // The input must be valid (no cycle); the output becomes its copy.
    bool ApplyPasses(const ProcessingCoreFramework::RenderTree& rInput, ProcessingCoreFramework::RenderTree& rOutput);
};

}  // namespace RenderTreeOptimization
}  // namespace ProcessingCoreFramework
