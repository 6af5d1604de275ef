// The content core's file-name rules by their cms names: media kinds by
// extension, frame-number placeholders, Avid Interplay path forms and the
// path-mapping report texts. The rules themselves are the core library's
// (qemcore/FileNameRules.h), since the channel's clip values use them too.
#pragma once

#include "qemcore/FileNameRules.h"

namespace cms {

using QemCore::kMaxFrameNumberWidth;

using QemCore::ApplyFrameNumber;
using QemCore::AvidFosFileSystemName;
using QemCore::EscapeOutsideFramePattern;
using QemCore::GetFileExtension;
using QemCore::GetFileName;
using QemCore::GetInterplayDriveName;
using QemCore::HasFramePattern;
using QemCore::InterplayFileSystemName;
using QemCore::InterplayPathPrefix;
using QemCore::IsAudioFile;
using QemCore::IsInterplayPath;
using QemCore::IsSequenceCandidate;
using QemCore::IsVideoFile;
using QemCore::MakeFramePattern;
using QemCore::PathMappingStatusText;
using QemCore::ToSequencePattern;

}  // namespace cms
