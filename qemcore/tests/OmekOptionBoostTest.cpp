#include "qemcore/OmekOptionBoost.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OmekOptionDate, ReadsExistingDaysAndTheInfinities)
{
    using boost::gregorian::date;
    const date sentinel(2000, 1, 1);
    struct Case {
        const char* value;
        bool ok;
        date expected;  // sentinel: left as it was
    };
    const Case cases[] = {
        {"2015-02-28", true, date(2015, 2, 28)},
        {"2016-02-29", true, date(2016, 2, 29)},
        {"2015-02-29", false, sentinel},   // no such day
        {"1900-02-29", false, sentinel},
        {"2015-04-31", false, sentinel},
        {"2015-13-01", false, sentinel},
        {"2015-00-10", false, sentinel},
        {"2015-01-00", false, sentinel},
        {"2015-01-32", false, sentinel},
        {"1399-12-31", false, sentinel},
        {"10000-01-01", false, sentinel},
        {"67536-01-01", false, sentinel},  // 2000 once cut to 16 bits
        {"2015-1x-01", false, sentinel},
        {"2015--01", false, sentinel},
        {"+2015-01-01", false, sentinel},
        {"2015-01-99999999999999999999", false, sentinel},
        {"0002015-001-002", true, date(2015, 1, 2)},
        {"2015-3-7,next=1", true, date(2015, 3, 7)},
        {"+infinity", true, date(boost::date_time::pos_infin)},
        {"+infinity,x=1", true, date(boost::date_time::pos_infin)},
        {"-infinity", true, date(boost::date_time::neg_infin)},
        {"infinity", true, date(boost::date_time::neg_infin)},
        {"", true, date(boost::date_time::neg_infin)},
        {"2015-01", true, date(boost::date_time::neg_infin)},
        {"2015-01-01-01", true, date(boost::date_time::neg_infin)},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        const std::string options = std::string("a=1,date=") + c.value;
        date value = sentinel;
        EXPECT_EQ(Omek::OmekOption("date", value, options.c_str()), c.ok) << c.value;
        EXPECT_EQ(value, c.expected) << c.value;
        const std::vector<std::string> failure = {
            "vrel/omek/omek_option_boost: Omek::OmekOption - boost::gregorian::date() failed"};
        EXPECT_EQ(capture.OmekTexts(OmekLogError), c.ok ? std::vector<std::string>() : failure) << c.value;
    }
    date value = sentinel;
    EXPECT_FALSE(Omek::OmekOption("date", value, "day=2015-01-01"));
    EXPECT_EQ(value, sentinel);
}

}  // namespace
