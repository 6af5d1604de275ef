// Process-wide settings of the MXF writers that the MXF clip modules read
// from their configuration section and the writers use.
#pragma once

namespace QemMxf {

// Seconds the write thread sleeps after every edit unit when above 0
// (whole milliseconds, at most 999); 0 by default.
void SetWriteThrottle(double seconds);
double GetWriteThrottle();

} // namespace QemMxf
