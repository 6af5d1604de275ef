// QemCore::CodecConfigJPEG2000: the preset of the engine's JPEG 2000 encoder.
// Its rate control, colour transform and VTR edit lag are engine effects; the
// code-stream size per frame is derived from the constant bit rate (Mbit/s)
// and the frame rate, or "-1" while there is no limit.
#pragma once

#include "models/CodecConfig.h"

namespace QemCore {

class CodecConfigJPEG2000 : public CodecConfig {
public:
    CodecConfigJPEG2000();
    void AssignOrReset(const CodecConfig* source) override;

    // The additional frame_rate; 0 when absent or no number.
    double GetFrameRate() const;
    // Stores the rate (six significant digits) and derives the code-stream
    // size, which stays "-1" while there is no limit.
    void SetFrameRate(double rate);
    int GetConstantBitRate() const { return GetInt(kConstantBitRate); }
    // Stores the rate and derives the code-stream size (kept "-1" while there
    // is no limit).
    void SetConstantBitRate(int mbits);
    bool GetConstantNoLimit() const { return GetFlag(kNoLimit); }
    // Set: the code-stream size becomes "-1"; cleared: it is derived again.
    void SetConstantNoLimit(bool noLimit);

    bool GetMcTransform() const { return GetFlag(kTransform); }
    void SetMcTransform(bool on) { SetFlag(kTransform, on); }
    int GetDisplayLag() const { return GetInt(kDisplayLag); }
    // Writes the option flowdisplaylag and the effect's editlag alike.
    void SetDisplayLag(int frames);

    // The code-stream size in bytes per frame for R Mbit/s at F frames per
    // second; 0 when F is 0 or the quotient is no finite number.
    static quint32 CodeStreamSize(int mbits, double rate);

private:
    void CheckReadValues() override;
    void DeriveCodeStreamSize(int mbits, double rate);

    static constexpr Slot kDisplayLag{Slot::Option, "flowdisplaylag"};
    static constexpr Slot kComponentSize{Slot::Effect, "componentsize", "jp2kratecontrol"};
    static constexpr Slot kComponentQuality{Slot::Effect, "componentquality", "jp2kratecontrol"};
    static constexpr Slot kCodeStreamSize{Slot::Effect, "codestreamsize", "jp2kratecontrol"};
    static constexpr Slot kLossless{Slot::Effect, "lossless", "jp2kratecontrol"};
    static constexpr Slot kCodeStreamQuality{Slot::Effect, "codestreamquality", "jp2kratecontrol"};
    static constexpr Slot kTransform{Slot::Effect, "transform", "jp2kmctransform"};
    static constexpr Slot kEditLag{Slot::Effect, "editlag", "vtreditlag"};
    static constexpr Slot kFrameRate{Slot::Additional, "frame_rate"};
    static constexpr Slot kNoLimit{Slot::Additional, "constant_no_limit"};
    static constexpr Slot kConstantBitRate{Slot::Additional, "constant_bit_rate"};
};

}  // namespace QemCore
