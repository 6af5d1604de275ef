// The frames of the elementary streams ffmpeg makes for the VIVEv tests:
// split at a start code, into frames of one size, or into MPEG-2 pictures
// (the shared test support's splitters).
#pragma once

#include "testing/mxf/WrittenBytes.h"

namespace vivevtest {

using qemtest::SplitAt;
using qemtest::SplitFixed;
using qemtest::SplitPictures;

}  // namespace vivevtest
