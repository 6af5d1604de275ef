// Driver options, queries and jack calls, pulldown, and the security
// device's key, random and public-key requests. Each operation builds one
// request record, sends it and returns the driver's result; none keeps
// state.
#include "platform/sv/sv_private.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kOptionRequest = 71;
constexpr int kQueryRequest = 74;
constexpr int kJackRequest = 102;
constexpr int kPulldownRequest = 41;
constexpr int kKeyLoadRequest = 122;
constexpr int kKeyInfoRequest = 124;
constexpr int kPublicKeyRequest = 129;
constexpr int kRandomRequest = 130;

// Overwrites secret bytes so that no copy of a key outlives its use.
void Wipe(void* data, std::size_t bytes)
{
    volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
    while (bytes--)
        *p++ = 0;
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;  // '=' and characters outside the alphabet
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

int JackRequest(sv_handle* sv, int operation, int jack, int code, int param, int value, std::uint8_t* record)
{
    sv_record_init(record, 92);
    sv_puti32(record, 16, operation);
    sv_puti32(record, 20, jack);
    sv_puti32(record, 24, code);
    sv_puti32(record, 28, param);
    sv_puti32(record, 48, value);
    return sv_request(sv, kJackRequest, record);
}

}  // namespace

int sv_option_set(sv_handle* sv, int code, int value)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[32];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, 1);
    sv_puti32(r, 20, code);
    sv_puti32(r, 24, value);
    return sv_request(sv, kOptionRequest, r);
}

int sv_option_get(sv_handle* sv, int code, int* value)
{
    if (!sv)
        return SV_FAIL(SV_ERROR_SVNULL, "no handle");
    alignas(8) std::uint8_t r[32];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, 0);
    sv_puti32(r, 20, code);
    // sv_request checks the magic; the value place gets the reply word (0
    // when nothing came back) whatever the result.
    const int result = sv_request(sv, kOptionRequest, r);
    if (value)
        *value = sv_geti32(r, 24);
    return result;
}

int sv_jack_option_set(sv_handle* sv, int jack, int code, int value)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[92];
    return JackRequest(sv, 2, jack, code, 0, value, r);
}

int sv_jack_option_get(sv_handle* sv, int jack, int code, int* value)
{
    if (!sv)
        return SV_FAIL(SV_ERROR_SVNULL, "no handle");
    alignas(8) std::uint8_t r[92];
    const int result = JackRequest(sv, 3, jack, code, 0, 0, r);
    if (value)
        *value = sv_geti32(r, 48);
    return result;
}

int sv_jack_query(sv_handle* sv, int jack, int code, int param, int* answer)
{
    if (!sv)
        return SV_FAIL(SV_ERROR_SVNULL, "no handle");
    alignas(8) std::uint8_t r[92];
    const int result = JackRequest(sv, 4, jack, code, param, 0, r);
    if (answer)
        *answer = sv_geti32(r, 48);
    return result;
}

int sv_jack_find(sv_handle* sv, int jack, char* name, int length, int* index)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[92];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, jack == -1 ? 1 : 0);
    sv_puti32(r, 20, jack == -1 ? 0 : jack);
    // The name field holds at most 31 characters and its terminator; the
    // caller's text is read no further than its buffer.
    if (name && length > 0) {
        const std::size_t room = std::min<std::size_t>(31, static_cast<std::size_t>(length));
        const std::size_t n = strnlen(name, room);
        std::memcpy(r + 52, name, n);
    }
    const int result = sv_request(sv, kJackRequest, r);
    if (jack == -1) {
        if (index)
            *index = sv_geti32(r, 48);
    } else if (name && length > 0) {
        std::memset(name, 0, static_cast<std::size_t>(length));
        const std::size_t n = strnlen(reinterpret_cast<const char*>(r + 52), 32);
        std::memcpy(name, r + 52, std::min<std::size_t>(n, static_cast<std::size_t>(length) - 1));
    }
    return result;
}

int sv_query(sv_handle* sv, int code, int param, int* answer)
{
    SV_CHECK(sv);
    if (code == 1) {
        if (answer)
            *answer = 0x60000;
        return SV_OK;
    }
    if (code == 26) {
        // Asks the query named by the parameter and only says that it did.
        int ignored = 0;
        sv_query(sv, param, 0, &ignored);
        if (answer)
            *answer = 1;
        return SV_OK;
    }
    alignas(8) std::uint8_t r[28];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, code);
    sv_puti32(r, 20, param);
    const int result = sv_request(sv, kQueryRequest, r);
    if (answer)
        *answer = sv_geti32(r, 24);
    return result;
}

int sv_pulldown(sv_handle* sv, int command, int value)
{
    SV_CHECK(sv);
    if (command < 0 || command > 2)
        return SV_FAIL(SV_ERROR_PARAMETER, "pulldown command " + std::to_string(command));
    if (sv->devicetype == 6) {
        alignas(8) std::uint8_t r[36];
        sv_record_init(r, sizeof r);
        sv_puti32(r, 16, 40 + command);
        sv_puti32(r, 20, value);
        return sv_request(sv, kPulldownRequest, r);
    }
    return sv_option_set(sv, 212 + command, value);
}

int sv_kdmkey_load(sv_handle* sv, int index, const void* key, int length, int flags)
{
    SV_CHECK(sv);
    const int form = flags & 0xF;
    if (form < 1 || form > 5)
        return SV_FAIL(SV_ERROR_PARAMETER, "key format " + std::to_string(form));
    if ((!key && length > 0) || length < 0)
        return SV_FAIL(SV_ERROR_PARAMETER, "no key bytes");
    const auto* in = static_cast<const std::uint8_t*>(key);
    const std::size_t inLength = static_cast<std::size_t>(length);
    std::uint8_t bytes[256];
    std::size_t count = 0;
    switch (form) {
    case 1:
    case 3:
        if (inLength > 256)
            return SV_FAIL(SV_ERROR_PROGRAM, "key of " + std::to_string(length) + " bytes");
        count = inLength;
        for (std::size_t i = 0; i < count; ++i)
            bytes[i] = form == 1 ? in[i] : in[count - 1 - i];
        break;
    case 2: {
        std::vector<char> text;
        text.reserve(inLength);
        for (std::size_t i = 0; i < inLength; ++i) {
            const char c = static_cast<char>(in[i]);
            if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
                text.push_back(c);
        }
        if (text.size() * 3 / 4 > 258) {
            Wipe(text.data(), text.size());
            return SV_FAIL(SV_ERROR_PROGRAM, "Base64 key text of " + std::to_string(text.size()) + " characters");
        }
        std::uint8_t decoded[264];  // 345 characters at most: 87 groups
        std::size_t n = 0;
        for (std::size_t i = 0; i < text.size(); i += 4) {
            const std::size_t group = std::min<std::size_t>(4, text.size() - i);
            std::uint32_t bits = 0;
            for (std::size_t k = 0; k < 4; ++k)
                bits = (bits << 6) | static_cast<std::uint32_t>(k < group ? Base64Value(text[i + k]) : 0);
            // A short last group carries one byte fewer than its characters.
            const std::size_t out = group == 4 ? 3 : group - 1;
            for (std::size_t k = 0; k < out; ++k)
                decoded[n++] = static_cast<std::uint8_t>(bits >> (16 - 8 * k));
        }
        for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && n > 0; --i)
            --n;
        Wipe(text.data(), text.size());
        if (n > 256) {
            Wipe(decoded, sizeof decoded);
            return SV_FAIL(SV_ERROR_BUFFER_TOLARGE, "Base64 key of " + std::to_string(n) + " bytes");
        }
        std::memcpy(bytes, decoded, n);
        Wipe(decoded, sizeof decoded);
        count = n;
        break;
    }
    default: {  // 4 and 5: hexadecimal, 5 stored reversed
        const std::size_t n = inLength / 2;
        if (n > 256)
            return SV_FAIL(SV_ERROR_PROGRAM, "hexadecimal key of " + std::to_string(n) + " bytes");
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<std::uint8_t>(HexValue(static_cast<char>(in[2 * i])) * 16 +
                                                     HexValue(static_cast<char>(in[2 * i + 1])));
            bytes[form == 4 ? i : n - 1 - i] = b;
        }
        count = n;
        break;
    }
    }
    alignas(8) std::uint8_t r[284];
    sv_record_init(r, sizeof r);
    sv_puti32(r, 16, index);
    sv_puti32(r, 20, form == 1 ? flags : (flags & ~0xF) | 1);
    sv_puti32(r, 24, static_cast<int>(count));
    std::memcpy(r + 28, bytes, count);
    Wipe(bytes, sizeof bytes);
    const int result = sv_request(sv, kKeyLoadRequest, r);
    Wipe(r + 28, 256);
    return result;
}

int sv_kdmkey_readback(sv_handle* sv, int* index, void* info, int length)
{
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[160];
    sv_record_init(r, sizeof r);
    const int result = sv_request(sv, kKeyInfoRequest, r);
    if (result == SV_OK) {
        if (index)
            *index = sv_geti32(r, 16);
        if (info && length > 0)
            std::memcpy(info, r + 20, std::min(length, 138));
    }
    return result;
}

int sv_random(sv_handle* sv, void* buffer, int length)
{
    SV_CHECK(sv);
    if (!buffer)
        return SV_FAIL(SV_ERROR_PARAMETER, "no buffer");
    auto* out = static_cast<std::uint8_t*>(buffer);
    int done = 0;
    int result = SV_OK;
    while (result == SV_OK && done < length) {
        alignas(8) std::uint8_t r[560];
        sv_record_init(r, sizeof r);
        result = sv_request(sv, kRandomRequest, r);
        if (result == SV_OK) {
            const int n = std::min(length - done, 128);
            std::memcpy(out + done, r + 48, static_cast<std::size_t>(n));
            done += n;
        }
        Wipe(r + 48, 128);
    }
    return result;
}

int sv_publickey(sv_handle* sv, void* buffer, int length)
{
    SV_CHECK(sv);
    if (!buffer)
        return SV_FAIL(SV_ERROR_PARAMETER, "no buffer");
    if (length < 0)
        return SV_FAIL(SV_ERROR_PARAMETER, "length " + std::to_string(length));
    if (length > 512) {
        std::memset(buffer, 0, static_cast<std::size_t>(length));
        length = 512;
    }
    alignas(8) std::uint8_t r[560];
    sv_record_init(r, sizeof r);
    const int result = sv_request(sv, kPublicKeyRequest, r);
    if (result == SV_OK)
        std::memcpy(buffer, r + 48, static_cast<std::size_t>(length));
    return result;
}
