// QemCore::CodecConfigAS11: the preset of the engine's AS-11 MXF writer
// (clips of the format "OP1AAS11FREEMXF"): whether the writer writes its
// descriptive-metadata XML file on closing, and with a checksum.
#pragma once

#include "models/CodecConfig.h"

namespace QemCore {

class CodecConfigAS11 : public CodecConfig {
public:
    CodecConfigAS11();
    void AssignOrReset(const CodecConfig* source) override;

    // Modes 0 "no", 1 "withoutchecksum", 2 "withchecksum"; another mode
    // stores an empty value.
    void SetAs11XmlMode(int mode);
    // The mode of the stored name, -1 for none.
    int GetAs11XmlMode() const;

private:
    void CheckReadValues() override;
};

}  // namespace QemCore
