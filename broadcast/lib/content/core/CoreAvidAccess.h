// The content core's Avid access record of a clip: the record for the
// clip's record path, cached in the clip (ClipParameter::mAvidAccessInfo),
// and the writers through which the clip value puts such a record into its
// engine options and its XML form. The channel code asks for it through
// its content port (UpdateAvidAccessInfoCache); the program's port answers
// with UpdateCoreAvidAccess.
#pragma once

#include "broadcast/lib/values/ClipParameter.h"

#include <QString>

#include <memory>

namespace bc {

// Sets the clip values' writers of Avid access records (the same each time).
// UpdateCoreAvidAccess calls it; code that gives a clip a record of its own
// calls it first.
void UseAvidAccessWriters();

// What UpdateAvidAccessInfoCache (ClipAvidAccess.h) does on the content
// core, the writers set first.
bool UpdateCoreAvidAccess(ClipParameter& clip, const QString& ip, bool force);
// UpdateCoreAvidAccess(clip, ip, force), then the cached record.
std::shared_ptr<cms::AvidAccessInformation> GetAvidAccessInfo(ClipParameter& clip, const QString& ip, bool force);

}  // namespace bc
