// Log lines of the clip base class: "<source>: <Class::operation> - <failed
// condition>" at mask 64 with the source line as number, or at mask 256
// (trace) with a value as number.
#pragma once

#include "platform/qemlog/OmekLog.h"

#define OMEK_IO_SOURCE "vrel/omek/omek_io: "

// A failure line of vrel/omek/omek_io; text is a string literal.
#define OMEK_IO_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_IO_SOURCE text)
// A trace line of vrel/omek/omek_io with a value.
#define OMEK_IO_TRACE(text, value) GlobalOmekLog.Log(OmekLogTrace, (value), OMEK_IO_SOURCE text)
