// Log sources of the core library. Lines that go to GlobalOmekLog read
// "<source>: <Class::operation> - <failed condition>"; the option strings
// and the channel status codec keep the sources of the media library's
// files, which held them in the system, because those lines are the system's
// own texts.
#pragma once

#include "platform/qemlog/OmekLog.h"

#define QEMCORE_OMEK_OPTION_SOURCE "vrel/omek/omek_option: "
#define QEMCORE_OMEK_OPTION_BOOST_SOURCE "vrel/omek/omek_option_boost: "
#define QEMCORE_DROPS_SOURCE "vrel/qemcore/Drops: "
#define QEMCORE_ALIGNED_MEMORY_SOURCE "vrel/qemcore/AlignedMemory: "
#define QEMCORE_BLOB_SOURCE "vrel/qemcore/Blob: "
#define QEMCORE_EDIT_UNIT_SOURCE "vrel/qemcore/EditUnit: "
// Sources of the lines that go to QemCore::Log (its file argument).
#define QEMCORE_QTHREADWRAPPER_FILE "vrel/qemcore/QEMQThreadWrapper"
#define QEMCORE_QTLOGHANDLER_FILE "vrel/qemcore/QtLogHandler"
