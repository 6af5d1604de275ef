// The Avid access of a clip: the content system's access record for the
// clip's record path, cached in the clip (ClipParameter::mAvidAccessInfo),
// and the writers through which the clip value puts such a record into its
// engine options and its XML form.
#pragma once

#include "broadcast/lib/values/ClipParameter.h"

#include <QString>

#include <memory>

namespace bc {

// Sets the clip values' writers of Avid access records (the same each time).
// UpdateAvidAccessInfoCache calls it; code that gives a clip a record of its
// own calls it first.
void UseAvidAccessWriters();

// Keeps the clip's cached record in step with its record path: false
// without a record path; a fresh (empty) record when forced or when there
// is none; for an "AMTMXF" format, the content system's record for the path
// (asking the peer at ip) when the path's Interplay drive changed, the path
// stopped or started being an Interplay one, or the cached record has no
// settings. False, logged, when the content system gives no valid AMT
// access for the path.
bool UpdateAvidAccessInfoCache(ClipParameter& clip, const QString& ip, bool force);
// UpdateAvidAccessInfoCache(clip, ip, force), then the cached record.
std::shared_ptr<cms::AvidAccessInformation> GetAvidAccessInfo(ClipParameter& clip, const QString& ip, bool force);

}  // namespace bc
