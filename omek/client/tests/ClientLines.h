// The lines the engine client logs name whom it serves: a client of the test
// engine is labelled with the engine's address (TCP or pipe), put after the
// line's " - ".
#pragma once

#include "platform/qemlog/LogCapture.h"

#include <string>

namespace clienttest {

// Whether the capture holds head + text with a label after text's first
// " - " (text: "Method - condition"): the label is the engine's address, as
// a client made for it names itself.
inline bool HasClientLine(const QemLog::Capture& capture, const std::string& head, const std::string& text)
{
    const std::size_t dash = text.find(" - ");
    if (dash == std::string::npos)
        return false;
    const std::string before = head + text.substr(0, dash + 3);
    const std::string after = ": " + text.substr(dash + 3);
    for (const std::string& line : capture.OmekTexts()) {
        if (line.size() <= before.size() + after.size() || line.compare(0, before.size(), before) != 0 ||
            line.compare(line.size() - after.size(), after.size(), after) != 0)
            continue;
        const std::string label = line.substr(before.size(), line.size() - before.size() - after.size());
        if (label.compare(0, 4, "tcp:") == 0 || label.compare(0, 5, "pipe:") == 0)
            return true;
    }
    return false;
}

}  // namespace clienttest
