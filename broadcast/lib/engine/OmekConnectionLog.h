// Log lines of the engine command layer: its own lines go to QemCore::Log
// under the module "OmekConnection" with the operation named as the
// function; the failed engine steps that the media library's log carries
// go to GlobalOmekLog (type 64) with this source's path in front.
#pragma once

#include "platform/qemlog/OmekLog.h"
#include "platform/qemlog/QemLog.h"

#define OMEKCONNECTION_SOURCE "vrel/broadcast/lib/OmekConnection: "

#define OMEKCONNECTION_LOG(level, text, function) \
    ::QemCore::Log((level), 0, "OmekConnection", (text), __FILE__, __LINE__, (function), 0)

#define OMEKCONNECTION_OMEK_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEKCONNECTION_SOURCE text)
