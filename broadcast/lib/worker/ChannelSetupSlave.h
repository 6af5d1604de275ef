// File systems of content-system folders that can record in real time: the
// folder's "FileSystem" attribute, compared exactly.
#pragma once

#include "cms/browser/core/tree/DataNode.h"

namespace bc {

bool IsSnfsFileSystem(const cms::Content& folder);
// "SNFS" or "XFS"; false for the null content.
bool IsRealTimeFileSystem(const cms::Content& folder);

}  // namespace bc
