// The log source prefix of the preview decoder, which logs through the
// media library's log object.
#pragma once

#define BROADCAST_DECODER_SOURCE "vrel/broadcast/view/decoder_thread: "
