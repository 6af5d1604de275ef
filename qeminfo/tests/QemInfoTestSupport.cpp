#include "qeminfo/tests/QemInfoTestSupport.h"

#include <gtest/gtest.h>

namespace qeminfotest {

Context::Context()
{
    qeminfo_set_message_box_hook([this](const char* caption, const char* text) { mBoxes.push_back({caption, text}); });
    EXPECT_EQ(qeminfo_init(&mContext), 1);
}

Context::~Context()
{
    qeminfo_exit(&mContext);
    qeminfo_set_message_box_hook(nullptr);
}

std::string BoardsProfile(int count)
{
    std::string profile = "[raster 45]\nsize = 1920x1080\nfps = 25\ninterlace = 1\n";
    for (int n = 0; n < count; ++n) {
        const std::string number = std::to_string(n);
        profile += "[device QEMDriver" + number + "]\nrasters = 45\nclock = manual\n"
                   "debugtext = board " + number + " says\\r\\nhello\\n\n"
                   "statustext = status of " + number + "\\n\n";
    }
    return profile;
}

std::size_t HeadingAt(const std::string& report, const std::string& heading)
{
    return report.find(heading + "\r\n" + std::string(39, '-') + "\r\n");
}

std::string Section(const std::string& report, const std::string& heading, const std::string& next)
{
    const std::size_t at = HeadingAt(report, heading);
    if (at == std::string::npos)
        return "(no heading " + heading + ")";
    const std::size_t body = at + heading.size() + 2 + 39 + 2;
    const std::size_t end = HeadingAt(report, next);
    if (end == std::string::npos || end < body)
        return "(no heading " + next + " after " + heading + ")";
    return report.substr(body, end - body);
}

}  // namespace qeminfotest
