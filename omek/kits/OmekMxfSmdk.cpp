#include "omek/kits/OmekMxfSmdk.h"

#include "omek/kits/OmekKitsLog.h"
#include "omek/pixel/OmekMatrix.h"
#include "qemcore/Blob.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

bool OmekMxfSmdk::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MXF-SMDK-FILEFORMAT]", &OmekMxfSmdk::ConfigLine,
                                  OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::ConfigSection - !pLine");
}

bool OmekMxfSmdk::ConfigLine(const char* line)
{
    if (line && OmekOption("disable_autoopen_fallback", sDisableAutoopenFallback, line))
        return true;
    return OmekConfigRefuseLine(line, OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::ConfigLine");
}

const OmekFormatModule& OmekMxfSmdkFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "smdk";
        m.typeKey = "SMDK";
        m.configSection = &OmekMxfSmdk::ConfigSection;
        m.resetSettings = [] { OmekMxfSmdk::sDisableAutoopenFallback = false; };
        m.fallbackAllowed = [] { return !OmekMxfSmdk::sDisableAutoopenFallback; };
        return m;
    }();
    return module;
}

namespace {

// The camera's colour primaries to display primaries.
const Matrix& DevelopmentMatrix()
{
    static const Matrix m(1.8779151284, -0.7941687613, -0.0837463671, -0.1768069813, 1.3509996209, -0.1741926396,
                          -0.0262011264, -0.1484222623, 1.1746233888, 0, 0, 0);
    return m;
}

std::mutex sGammaLock;
QemCore::Blob sDefaultGammaLut;
bool sGammaBuilt = false;

double GammaOf(int v)
{
    if (v < 512)
        return 0.0;
    if (v >= 5472)
        return 1.0;
    const double x = (v - 512) / 4960.0;
    return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
}

}  // namespace

bool OmekMxfSmdk::GammaCorrect(unsigned short* rgba, int width, int height)
{
    if (!rgba || width < 0 || height < 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::GammaCorrect - invalid parameter(s)");
        return false;
    }
    std::lock_guard<std::mutex> lock(sGammaLock);
    if (!sGammaBuilt) {
        auto* lut = reinterpret_cast<unsigned short*>(sDefaultGammaLut.Request(0x20000));
        if (!lut) {
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::GammaCorrect - mDefaultGammaLut.Request() failed");
            return false;
        }
        for (int i = 0; i < 65536; ++i)
            lut[i] = static_cast<unsigned short>(std::min(std::max(GammaOf(i) * 65535.0, 0.0), 65535.0));
        sGammaBuilt = true;
    }
    const auto* lut = reinterpret_cast<const unsigned short*>(sDefaultGammaLut.Request(0x20000));
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    for (std::int64_t p = 0; p < pixels; ++p) {
        unsigned short* c = rgba + p * 4;
        c[0] = lut[c[0]];
        c[1] = lut[c[1]];
        c[2] = lut[c[2]];
    }
    return true;
}

bool OmekMxfSmdk::CookImage(char* rgba, int filled, int width, int height, bool sonyRaw)
{
    const char* fault = nullptr;
    if (!rgba)
        fault = "OmekMxfSmdk::CookImage - !pRgba";
    else if (width <= 0 || height <= 0)
        fault = "OmekMxfSmdk::CookImage - width <= 0 || height <= 0";
    else if (static_cast<std::int64_t>(filled) < static_cast<std::int64_t>(width) * 4 * 2 * height)
        fault = "OmekMxfSmdk::CookImage - filled < width * 4 * 2 * height";
    if (fault) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s%s", OMEK_MXF_SMDK_SOURCE, fault);
        return false;
    }
    if (!sonyRaw)
        return true;
    if (!QemCore::Csc::ApplyMatrix(rgba, filled, width, height, 65535, DevelopmentMatrix())) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::CookImage - QemCore::Csc::ApplyMatrix() failed");
        return false;
    }
    if (!GammaCorrect(reinterpret_cast<unsigned short*>(rgba), width, height)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::CookImage - GammaCorrect() failed");
        return false;
    }
    return true;
}

int OmekMxfSmdk::RawBitstreamType(int code)
{
    switch (code) {
    case 0x311: case 0x321: case 0x331: case 0x341: return 0;
    case 0x312: case 0x322: case 0x332: case 0x342: return 1;
    default: return -1;
    }
}

std::string OmekMxfSmdk::RawSubformat(int code, int bitstreamType)
{
    std::string text = "Sony";
    switch ((code >> 8) & 0xF) {
    case 3: text += " F65RAW"; break;
    case 4: text += bitstreamType == 0x20 || bitstreamType == 0x21 ? " F5RAW" : " F55RAW"; break;
    default: text += " RAW"; break;
    }
    switch ((code >> 4) & 0xF) {
    case 1: text += " HQ"; break;
    case 2: text += " SQ"; break;
    case 3: text += " Lite"; break;
    case 4: text += " NC"; break;
    default: break;
    }
    text += (code & 0xF) == 2 ? " HFR" : " NFR";
    return text;
}

void OmekMxfSmdk::FakedFiveFrameSequence(double sampleRate, double frameRate, int sequence[5])
{
    for (int k = 0; k < 5; ++k)
        sequence[k] = 0;
    if (frameRate == 0)
        return;
    const double j = sampleRate / frameRate;
    if (j == std::floor(j))
        return;
    double sum = 0;
    for (int k = 0; k < 5; ++k) {
        sequence[k] = static_cast<int>((k + 1) * j - sum + 0.5);
        sum += sequence[k];
    }
}
