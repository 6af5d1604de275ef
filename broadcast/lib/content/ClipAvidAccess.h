// The Avid access of a clip: the content system's access record for the
// clip's record path, cached in the clip (ClipParameter::mAvidAccessInfo),
// asked of the content port in place.
#pragma once

#include "broadcast/lib/values/ClipParameter.h"

#include <QString>

namespace bc {

// Keeps the clip's cached record in step with its record path: false
// without a record path; a fresh (empty) record when forced or when there
// is none; for an "AMTMXF" format, the content system's record for the path
// (asking the peer at ip) when the path's Interplay drive changed, the path
// stopped or started being an Interplay one, or the cached record has no
// settings. False, logged, when the content system gives no valid AMT
// access for the path; false, the cache left as it is, while no content
// system is in place.
bool UpdateAvidAccessInfoCache(ClipParameter& clip, const QString& ip, bool force);

}  // namespace bc
