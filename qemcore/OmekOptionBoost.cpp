#include "qemcore/OmekOptionBoost.h"

#include "qemcore/OmekOption.h"
#include "qemcore/QemCoreLog.h"

#include <cstdint>
#include <cstring>
#include <exception>

namespace Omek {

namespace {

// An unsigned decimal number of the whole part; false for an empty part, a
// byte other than a digit, or a value above limit (checked before any
// narrowing, so that 67536 never passes as the year 2000).
bool PartNumber(const char* begin, const char* end, unsigned limit, unsigned& value)
{
    if (begin == end)
        return false;
    std::uint64_t v = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(*p - '0');
        if (v > limit)
            return false;
    }
    value = static_cast<unsigned>(v);
    return true;
}

}  // namespace

bool OmekOption(const char* key, boost::gregorian::date& value, const char* options)
{
    const char* text;
    if (!OmekGetOptionValue(key, text, options))
        return false;
    const char* const end = text + std::strcspn(text, ",");

    // Split at every '-'.
    const char* parts[4];
    const char* ends[4];
    int count = 0;
    for (const char* begin = text;;) {
        const char* dash = static_cast<const char*>(std::memchr(begin, '-', static_cast<std::size_t>(end - begin)));
        const char* partEnd = dash ? dash : end;
        if (count < 4) {
            parts[count] = begin;
            ends[count] = partEnd;
        }
        ++count;
        if (!dash)
            break;
        begin = dash + 1;
    }

    if (count == 1) {
        static const char kPositive[] = "+infinity";
        const bool positive = static_cast<std::size_t>(end - text) == sizeof kPositive - 1 &&
                              std::memcmp(text, kPositive, sizeof kPositive - 1) == 0;
        value = boost::gregorian::date(positive ? boost::date_time::pos_infin : boost::date_time::neg_infin);
        return true;
    }
    if (count != 3) {
        value = boost::gregorian::date(boost::date_time::neg_infin);
        return true;
    }

    unsigned year = 0, month = 0, day = 0;
    const unsigned minYear = boost::gregorian::greg_year::min();
    const unsigned maxYear = boost::gregorian::greg_year::max();
    bool ok = PartNumber(parts[0], ends[0], maxYear, year) && year >= minYear &&
              PartNumber(parts[1], ends[1], 12, month) && month >= 1 && PartNumber(parts[2], ends[2], 31, day) &&
              day >= 1;
    if (ok) {
        try {
            // The calendar itself refuses a day that its month lacks (2015-02-29).
            value = boost::gregorian::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                           static_cast<unsigned short>(day));
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (!ok)
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          QEMCORE_OMEK_OPTION_BOOST_SOURCE "Omek::OmekOption - boost::gregorian::date() failed");
    return ok;
}

}  // namespace Omek
