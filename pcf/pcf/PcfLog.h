// The processing framework's log conventions.
//
// pcfLogAssert: a failed check, logged through QemCore::Log at level 1
// ("Error"), code 0, category "PCF::", with the failed condition as text, the
// source file, the line and the qualified function name, and no time stamp.
// pcfLogMessage: an information message (level 5), printf-style, formatted
// into 512 bytes; an empty text or one that does not fit is not logged.
#pragma once

#include "platform/qemlog/QemLog.h"

namespace ProcessingCoreFramework {

// function may be a compiler's full signature (__PRETTY_FUNCTION__): the
// return type and the parameter list are cut off, leaving the qualified name.
void pcfLogAssert(const char* condition, const char* file, int line, const char* function);

void pcfLogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ProcessingCoreFramework

#define PCF_FAILED(condition) ::ProcessingCoreFramework::pcfLogAssert((condition), __FILE__, __LINE__, __PRETTY_FUNCTION__)
