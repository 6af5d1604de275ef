/*
 * Keeps the codec's two thread counts in one process-wide Settings object and fills it from
 * configuration lines. Format hands out ConfigSection and ResetSettings as function pointers;
 * ConfigSection passes ConfigLine on as the handler of its section, and ConfigLine stores the
 * value it recognises or refuses the line.
 */
#include "omek/codec/AvcIntraConfig.h"

#include "omek/codec/OmekCodecLog.h"
#include "qemcore/OmekOption.h"

avcintra::Settings& avcintra::GetSettings()
{
    // Built on the first call, so it is usable even during static initialisation.
    static Settings settings;
    return settings;
}

void avcintra::ResetSettings() { GetSettings() = Settings(); }

bool avcintra::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[AVCINTRA-CODEC]", &avcintra::ConfigLine,
                                  OMEK_AVCINTRA_SOURCE "avcintra::ConfigSection - !pLine");
}

bool avcintra::ConfigLine(const char* line)
{
    static const char* const where = OMEK_AVCINTRA_SOURCE "`anonymous-namespace'::ConfigLine";
    if (!line)
        return OmekConfigRefuseLine(line, where);
    int value = 0;
    if (OmekOption("encoder_threads", value, line)) {
        GetSettings().encoderThreads = value;
        return true;
    }
    if (OmekOption("decoder_threads", value, line)) {
        GetSettings().decoderThreads = value;
        return true;
    }
    return OmekConfigRefuseLine(line, where);
}

const OmekFormatModule& avcintra::Format()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.configSection = &avcintra::ConfigSection;
        m.resetSettings = &avcintra::ResetSettings;
        return m;
    }();
    return module;
}
