/*
 * Reads the writer's queue settings from its configuration section into one process-wide record:
 * ConfigSection claims the section and names ConfigLine as the handler of its lines.
 */
#include "omek/io/OmekManifold.h"

#include "omek/io/OmekIoLog.h"
#include "qemcore/OmekOption.h"

OmekManifold::Settings& OmekManifold::GlobalSettings()
{
    // Built with its defaults on the first call; later calls return the same object.
    static Settings settings;
    return settings;
}

bool OmekManifold::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MULTI-DESTINATION]", &OmekManifold::ConfigLine,
                                  OMEK_MANIFOLD_SOURCE "OmekManifold::ConfigSection - !pLine");
}

bool OmekManifold::ConfigLine(const char* line)
{
    // Each key points straight into the shared settings, so a match takes effect at once.
    Settings& settings = GlobalSettings();
    const struct {
        const char* key;
        int* value;
    } keys[] = {
        {"queue_in_depth", &settings.queueInDepth},
        {"queue_out_depth", &settings.queueOutDepth},
        {"queue_in_push_retries", &settings.queueInPushRetries},
        {"queue_out_push_retries_ingest", &settings.queueOutPushRetriesIngest},
        {"queue_out_push_retries_transform", &settings.queueOutPushRetriesTransform},
        {"queue_out_flush_retries", &settings.queueOutFlushRetries},
    };
    // A null line matches no key and ends in the error below, like an unknown one.
    for (const auto& entry : keys)
        if (line && OmekOption(entry.key, *entry.value, line))
            return true;
    GlobalOmekLog.Log(OmekLogError, __LINE__,
                      OMEK_MANIFOLD_SOURCE "OmekManifold::ConfigLine - unsupported configuration");
    return false;
}
