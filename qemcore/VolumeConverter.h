// QemCore::VolumeConverter: converts audio levels between amplitudes (1.0 =
// full scale) and decibels within a fixed dB range, and maps them onto the
// scale of the level meters.
#pragma once

namespace QemCore {

class VolumeConverter {
public:
    // The meters' scale base: a meter value is MeterBase^(dB / 20).
    static constexpr double MeterBase = 2.160119477784612;

    VolumeConverter() = default;
    VolumeConverter(double minimumDecibel, double maximumDecibel);

    double GetMinimumDecibel() const { return mMinimumDecibel; }
    double GetMaximumDecibel() const { return mMaximumDecibel; }
    void SetRange(double minimumDecibel, double maximumDecibel);

    // 20 * log10(amplitude), an amplitude below 1e-9 taken as 1e-9, clamped
    // to [minimum, maximum].
    double AmplitudeToDecibel(double amplitude) const;
    // 10^(dB / 20) after clamping dB to [minimum, maximum].
    double DecibelToAmplitude(double decibel) const;
    // Clamps dB to [minimum, maximum].
    double ClampDecibel(double decibel) const;

    // MeterBase^(dB / 20) of the amplitude's clamped level.
    double MeterValue(double amplitude) const;
    // Position of a meter value on the scale: 0 at the minimum, 1 at the
    // maximum.
    double MeterFraction(double meterValue) const;
    // The meter value at a position t of the scale (the inverse of
    // MeterFraction): MeterBase^(minimum / 20) + t x (MeterBase^(maximum /
    // 20) - MeterBase^(minimum / 20)).
    double MeterPosition(double t) const;
    // The level of a meter value: 20 x log(max(value, 1e-9)) to the base
    // MeterBase, clamped to [minimum, maximum].
    double ToMeterDecibel(double meterValue) const;

private:
    double mMinimumDecibel = -60.0;
    double mMaximumDecibel = 0.0;
};

}  // namespace QemCore
