// Helpers of the Avid clips for Interplay: the Interplay URI under which the
// Avid media toolkit opens a clip of the Interplay database, and the last
// component of a path.
#pragma once

#include "avidwebclient/AmtDrive.h"

#include <string>

namespace OmekMxfAmtHelper {

// The Interplay URI of a clip path (either separator; the workgroup named in
// the path is replaced by the configured one). With resolve, a last
// component that is no MOB ID is looked up through the web service and
// replaced by the asset's MOB ID; masterClip (may be null) tells whether the
// asset is a master clip. Empty (logged) for a path with nothing below the
// workgroup; unresolved (logged) when the service call fails.
std::string DetermineInterplayDatabasePath(const awc::AmtDrive& drive, const std::string& path, bool resolve,
                                           bool* masterClip);

}  // namespace OmekMxfAmtHelper

// The part of the path after its last '/' or '\' (the whole path without
// any).
std::string FileNameOfPath(const std::string& path);
