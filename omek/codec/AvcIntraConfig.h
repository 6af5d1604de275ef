// avcintra: the AVC-Intra codec's settings, section "[AVCINTRA-CODEC]" of
// the media library's configuration files (OmekIo::Config): the number of
// encoder and decoder threads, 0 when not set (the callers then choose).
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"

namespace avcintra {

struct Settings {
    int encoderThreads = 0;  // "encoder_threads"
    int decoderThreads = 0;  // "decoder_threads"
};
// Process-wide; written while the configuration is read at start-up.
Settings& GetSettings();
void ResetSettings();

bool ConfigSection(OmekConfigContext* context, const char* head);
bool ConfigLine(const char* line);

// The codec's descriptor: its settings section only.
const OmekFormatModule& Format();
}  // namespace avcintra
