// Log source of the QuickTime module: every line is "<source>:
// <Class::operation> - <failed condition>" through GlobalOmekLog.
#pragma once

#include "platform/qemlog/OmekLog.h"

#define OMEK_QT_SOURCE "vrel/omek/omek_qt: "

// Log source of the library's shared codec vocabulary.
#define OMEK_QEM_QT_SOURCE "vrel/omek/qem_quicktime: "
