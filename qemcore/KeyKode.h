// KeyKode film edge codes: the number printed along the edge of
// motion-picture film, as edit lists and logs carry it, e.g.
// "KJ 23 1234 5678+12": manufacturer, film type, prefix, foot count and
// frame offset.
#pragma once

#include <QString>

#include <cstdint>

namespace QemCore {

// Film gauges.
enum KeyKodeGauge : int {
    KeyKodeUnknown = 0,
    KeyKode35mm4p = 1,
    KeyKode35mm3p = 2,
    KeyKode16mm = 3,
    KeyKode35mm4a = 4,
    KeyKode35mm3a = 5,
};

// Splits an edge code into its parts. False without a match, or when prefix,
// count or offset is not a decimal number (the outputs are written anyway).
bool ParseKeyKode(const QString& text, QString& manufacturer, QString& filmType, int& prefix, int& count,
                  int& offset);
// Gauge number of "35mm4p", "35mm3p", "16mm", "35mm4a", "35mm3a"; 0 otherwise.
int KeyKodeFilmFormat(const QString& gaugeName);
// count x frames per count unit (20 for 16 mm, else 16) + offset; -1 when
// the text does not parse.
std::int64_t KeyKodeToFrames(const QString& text, int gauge);

}  // namespace QemCore
