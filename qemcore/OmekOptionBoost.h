// The date option getter, apart from qemcore/OmekOption.h so that only its
// users include the calendar.
#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>

namespace Omek {

// Reads the value of key (up to the next ',') as year-month-day, each part an
// unsigned decimal number; the day must exist in that month and year, the
// year must lie in the calendar's range, else the failure is logged and the
// result is false. A single part "+infinity" gives the positive-infinity
// date; any other single part, or a count of parts other than 1 and 3 (so
// "-infinity" too), gives the negative-infinity date.
bool OmekOption(const char* key, boost::gregorian::date& value, const char* options);

}  // namespace Omek
