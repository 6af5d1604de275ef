// A capture sink for tests: while a Capture is alive it records every entry
// of QemCore::Log and of GlobalOmekLog, in every thread, so that a test can
// check the exact lines a failure wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QemLog {

struct Entry {
    enum Source { Core, Omek } source = Core;
    // QemCore::Log entries
    int level = 0;
    int code = 0;
    std::string module;
    std::string file;
    int line = 0;
    std::string function;
    // GlobalOmekLog entries
    unsigned type = 0;
    std::int64_t number = 0;
    // both
    std::string text;
    std::int64_t time = 0;
};

class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Entry> Entries() const;
    // Texts of the media-library entries of a type (0: every type), in order.
    std::vector<std::string> OmekTexts(unsigned type = 0) const;
    // Texts of the QemCore::Log entries, in order.
    std::vector<std::string> CoreTexts() const;
    // True when some entry's text equals text exactly.
    bool Has(const std::string& text) const;
    // True when some entry's text contains part.
    bool HasPart(const std::string& part) const;
    void Clear();

    struct State;

private:
    std::shared_ptr<State> mState;
};

}  // namespace QemLog
