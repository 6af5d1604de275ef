// Log sources of the Interplay client: every failure line is "<source>:
// <Class::operation> - <failed condition>" through GlobalOmekLog, errors at
// mask 64 and traces at mask 256. The Interplay password never reaches a
// line.
#pragma once

#include "platform/qemlog/OmekLog.h"

#define AWC_AMT_DRIVE_SOURCE "vrel/avidwebclient/amt_drive: "
#define AWC_CORE_SOURCE "vrel/avidwebclient/avid_web_client_core: "
