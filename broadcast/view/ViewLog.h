// The log source prefix of the viewer's decoding classes, which log through
// the media library's log object.
#pragma once

#define VIEW_DECODER_SOURCE "vrel/broadcast/view/decoder_thread: "
