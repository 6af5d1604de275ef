// ProcessingCoreFramework::eRenderNodeType: the kinds of node of a render
// tree, and the names under which the tree writes them.
#pragma once

#include <cstdint>
#include <string>

namespace ProcessingCoreFramework {

enum eRenderNodeType : std::int32_t {
    RenderNodeTypeInvalid = 0,
    RenderNodeTypeOperation = 1,
    RenderNodeTypeSourceSink = 2,
    RenderNodeTypeTemporary = 3,
};

// "RenderNodeTypeOperation" and so on; "<Error: unknown eRenderNodeType>"
// for a value outside the enumeration.
std::string ToString(eRenderNodeType type);

}  // namespace ProcessingCoreFramework
