// OmekAuxMxf: the auxiliary MXF side file that carries a clip's ancillary
// data (type "auxmxf"). Clips share it through the clip heap; the clip list
// reader attaches it to the clips whose options name an "auxname".
//
// Its settings section "[AUXMXF-FILEFORMAT]": the recogniser installs the
// line handler; lines are refused until the module's settings are part of
// the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

class OmekAuxMxf : public OmekIo {
public:
    ~OmekAuxMxf() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};

// The module's descriptor (row "auxmxf"): its settings section; no reader
// yet.
const OmekFormatModule& OmekAuxMxfFormat();
