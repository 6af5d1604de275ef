// OmekManifold: the multi-destination writer. Its settings section
// "[MULTI-DESTINATION]" holds the depths and retry counts of its queues;
// they are accepted and kept for the writer.
#pragma once

#include "omek/io/OmekConfig.h"

class OmekManifold {
public:
    struct Settings {
        int queueInDepth = 200;
        int queueOutDepth = 200;
        int queueInPushRetries = 0;
        int queueOutPushRetriesIngest = 0;
        int queueOutPushRetriesTransform = 1000;
        int queueOutFlushRetries = 10000;
    };
    static Settings& GlobalSettings();

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    // The first key present is stored as a decimal number.
    static bool ConfigLine(const char* line);
};
