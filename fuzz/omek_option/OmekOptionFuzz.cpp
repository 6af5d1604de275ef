// Drives every option-string getter, the writers, the remover and the
// trigraph coder with the fuzzer's bytes, and checks what must hold for any
// input: the number conversions agree with the C library, escaping round-trips,
// a removed key is gone, and no getter writes behind the storage it was given
// (a guard byte behind every buffer).
//
// Input: byte 0 picks the capacity (bits 0-2, 1..8) and the text buffer size
// (bits 3-7, 0..31); the rest is the option text.

#include "qemcore/OmekOption.h"
#include "qemcore/OmekOptionBoost.h"
#include "qemcore/Trigraph.h"
#include "qemcore/Blob.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const unsigned char kGuard = 0xA5;

// Storage of exactly count elements plus one guard byte area behind them.
template <typename T>
struct Guarded {
    explicit Guarded(std::size_t count) : n(count), bytes(count * sizeof(T) + 1, 0)
    {
        bytes[count * sizeof(T)] = kGuard;
    }
    T* data() { return n ? reinterpret_cast<T*>(bytes.data()) : nullptr; }
    bool Intact() const { return bytes[n * sizeof(T)] == kGuard; }
    std::size_t n;
    std::vector<unsigned char> bytes;
};

void CheckNumbers(const char* key, const char* options)
{
    const char* value = nullptr;
    if (!OmekGetOptionValue(key, value, options))
        return;
    Check(value > options && value[-1] == '=');

    int i = 0;
    std::int64_t i64 = 0;
    double d = 0;
    Check(OmekOption(key, i, options) && OmekOption(key, i64, options) && OmekOption(key, d, options));
    errno = 0;
    const long long ll = std::strtoll(value, nullptr, 10);
    Check(i64 == ll);
    Check(i == (ll > INT_MAX ? INT_MAX : ll < INT_MIN ? INT_MIN : ll));
    const double cd = std::strtod(value, nullptr);
    Check((std::isnan(d) && std::isnan(cd)) || std::memcmp(&d, &cd, sizeof d) == 0);

    std::uint32_t u = 0, hex = 0;
    Check(OmekOption(key, u, options));
    bool b = false;
    Check(OmekOption(key, b, options) && b == (ll != 0));
    OmekFlowUid uid;
    Check(OmekOption(key, uid, options));
    if (OmekOptionHex(key, hex, options)) {
        errno = 0;
        const unsigned long long cu = std::strtoull(value, nullptr, 16);
        const char* p = value;
        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            ++p;
        if (errno == 0 && cu <= UINT32_MAX && *p != '-')
            Check(hex == cu);
    }

    std::int64_t size = -1;
    std::uint32_t size32 = 0;
    if (OmekOptionSize(key, size, options))
        Check(size >= 0);
    if (OmekOptionSize(key, size32, options))
        Check(OmekOptionSize(key, size, options) && size == size32);

    boost::gregorian::date date;
    Omek::OmekOption(key, date, options);
}

void CheckArrays(const char* key, const char* options, int capacity)
{
    int n = -1;
    Guarded<int> ints(capacity);
    if (OmekOption(key, n, ints.data(), capacity, options))
        Check(n >= 0 && n <= capacity);
    Check(ints.Intact());
    Guarded<std::uint32_t> unsigneds(capacity);
    OmekOption(key, n, unsigneds.data(), capacity, options);
    Check(unsigneds.Intact() && n <= capacity);
    Guarded<double> doubles(capacity);
    OmekOption(key, n, doubles.data(), capacity, options);
    Check(doubles.Intact() && n <= capacity);
    int needed = 0;
    OmekOption(key, n, doubles.data(), capacity, needed, options);
    Check(doubles.Intact() && n <= capacity);
    Guarded<unsigned char> bytes(capacity);
    OmekOptionHex(key, n, bytes.data(), capacity, options);
    Check(bytes.Intact() && n >= 0 && n <= capacity);

    std::vector<double> dv;
    OmekOption(key, dv, options);
    std::vector<std::int64_t> iv;
    OmekOption(key, iv, options);
    QemCore::Blob blob;
    if (!OmekOption(key, blob, options))
        Check(blob.size == 0);

    char** texts = nullptr;
    if (OmekOption(key, texts, options)) {
        Check(texts != nullptr);
        for (char** t = texts; *t; ++t)
            delete[] * t;
        delete[] texts;
    } else {
        Check(texts == nullptr);
    }
    std::vector<std::string> sv;
    OmekOption(key, sv, options);
    std::vector<std::string> list;
    if (OmekGetOptionValueTri(key, list, options)) {
        // What the list reader read, the list writer writes back readably.
        std::string written;
        Check(OmekCreateOptionValueTri(written, list));
        std::vector<std::string> again;
        Check(OmekGetOptionValueTri(again, written.c_str()));
        Check(again == list);
    }
}

void CheckTexts(const char* key, const char* options, int bufferSize)
{
    Guarded<char> plain(bufferSize);
    if (OmekOption(key, plain.data(), bufferSize, options))
        Check(std::memchr(plain.data(), '\0', bufferSize) != nullptr);
    Check(plain.Intact());
    Guarded<char> decoded(bufferSize);
    std::size_t offset = 0;
    OmekOptionTri(key, decoded.data(), bufferSize, offset, options);
    Check(decoded.Intact());
    std::string s;
    OmekOption(key, s, options);
    OmekOptionTri(key, s, options);

    std::string edited = options;
    const bool present = [&] {
        const char* v;
        return OmekGetOptionValue(key, v, options);
    }();
    Check(OmekOptionRemove(edited, key) == present);
    const char* v;
    Check(!OmekGetOptionValue(key, v, edited.c_str()));
}

void CheckTrigraph(const char* text, std::size_t length, int bufferSize)
{
    const std::string plain(text, strnlen(text, length));
    std::string escaped, back;
    Check(QemCore::ToTrigraph(escaped, text, length));
    Check(escaped.find_first_of("\r\n\"=,]:[") == std::string::npos);
    Check(QemCore::FromTrigraph(back, escaped.data(), escaped.size()));
    Check(back == plain);
    Check(QemCore::FromTrigraph(back, text, length));

    Guarded<char> out(bufferSize);
    if (bufferSize > 0) {
        const bool ok = QemCore::ToTrigraph(out.data(), bufferSize, text, length);
        Check(out.Intact() && std::memchr(out.data(), '\0', bufferSize) != nullptr);
        Check(ok == (escaped.size() < static_cast<std::size_t>(bufferSize)));
        QemCore::FromTrigraph(out.data(), bufferSize, text, length);
        Check(out.Intact() && std::memchr(out.data(), '\0', bufferSize) != nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int capacity = (data[0] & 7) + 1;
    const int bufferSize = data[0] >> 3;
    // The text in a heap block of its exact length plus the NUL, so that a
    // read behind the NUL is caught.
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    const char* options = text.data();

    // Keys: the bytes in front of the first '=' (when short), and two fixed ones.
    std::vector<std::string> keys = {"k", "a"};
    if (const char* eq = std::strchr(options, '='))
        if (eq - options <= 16)
            keys.emplace_back(options, eq);
    for (const std::string& key : keys) {
        CheckNumbers(key.c_str(), options);
        CheckArrays(key.c_str(), options, capacity);
        CheckTexts(key.c_str(), options, bufferSize);
    }
    CheckTrigraph(reinterpret_cast<const char*>(data + 1), size - 1, bufferSize);

    std::int64_t sizeValue;
    OmekGetOptionValueSize(sizeValue, options);
    std::vector<std::string> list;
    OmekGetOptionValueTri(list, options);
    return 0;
}
