#include "models/CodecConfigJPEG2000.h"

#include <cmath>
#include <limits>

namespace QemCore {

namespace {

const char kCheck[] = "QemCore::CodecConfigJPEG2000::fromXml";

}  // namespace

CodecConfigJPEG2000::CodecConfigJPEG2000()
{
    AssignOrReset(nullptr);
}

void CodecConfigJPEG2000::AssignOrReset(const CodecConfig* source)
{
    if (const auto* same = dynamic_cast<const CodecConfigJPEG2000*>(source)) {
        *this = *same;
        return;
    }
    Clear();
    Set(kDisplayLag, QStringLiteral("7"));
    Set(kComponentSize, QStringLiteral("-1"));
    Set(kComponentQuality, QStringLiteral("1.0"));
    Set(kCodeStreamSize, QStringLiteral("1302083"));
    Set(kLossless, QStringLiteral("0"));
    Set(kCodeStreamQuality, QStringLiteral("1.0"));
    Set(kTransform, QStringLiteral("1"));
    Set(kEditLag, QStringLiteral("7"));
    Set(kFrameRate, QStringLiteral("24.0"));
    Set(kNoLimit, QStringLiteral("0"));
    Set(kConstantBitRate, QStringLiteral("250"));
}

double CodecConfigJPEG2000::GetFrameRate() const
{
    bool ok = false;
    const double rate = Get(kFrameRate).toDouble(&ok);
    return ok ? rate : 0.0;
}

quint32 CodecConfigJPEG2000::CodeStreamSize(int mbits, double rate)
{
    const double size = mbits / (rate * 8.0) * 1000000.0 + 0.5;
    if (rate == 0.0 || !std::isfinite(size) || size < 0.0)
        return 0;
    if (size >= static_cast<double>(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return static_cast<quint32>(size);
}

void CodecConfigJPEG2000::DeriveCodeStreamSize(int mbits, double rate)
{
    if (GetConstantNoLimit())
        Set(kCodeStreamSize, QStringLiteral("-1"));
    else
        Set(kCodeStreamSize, QString::number(CodeStreamSize(mbits, rate)));
}

void CodecConfigJPEG2000::SetFrameRate(double rate)
{
    Set(kFrameRate, QString::number(rate, 'g', 6));
    DeriveCodeStreamSize(GetConstantBitRate(), rate);
}

void CodecConfigJPEG2000::SetConstantBitRate(int mbits)
{
    SetInt(kConstantBitRate, mbits);
    DeriveCodeStreamSize(mbits, GetFrameRate());
}

void CodecConfigJPEG2000::SetConstantNoLimit(bool noLimit)
{
    SetFlag(kNoLimit, noLimit);
    DeriveCodeStreamSize(GetConstantBitRate(), GetFrameRate());
}

void CodecConfigJPEG2000::SetDisplayLag(int frames)
{
    SetInt(kDisplayLag, frames);
    SetInt(kEditLag, frames);
}

void CodecConfigJPEG2000::CheckReadValues()
{
    CheckInt(kCheck, kDisplayLag, 7);
    CheckInt(kCheck, kComponentSize, -1);
    CheckReal(kCheck, kComponentQuality, QStringLiteral("1.0"));
    CheckRange(kCheck, kCodeStreamSize, {-1, std::numeric_limits<int>::max()}, 1302083);
    CheckRange(kCheck, kLossless, {0, 1}, 0);
    CheckReal(kCheck, kCodeStreamQuality, QStringLiteral("1.0"));
    CheckRange(kCheck, kTransform, {0, 1}, 1);
    CheckInt(kCheck, kEditLag, 7);
    CheckReal(kCheck, kFrameRate, QStringLiteral("24.0"));
    CheckRange(kCheck, kNoLimit, {0, 1}, 0);
    CheckRange(kCheck, kConstantBitRate, {0, std::numeric_limits<int>::max()}, 250);
}

}  // namespace QemCore
