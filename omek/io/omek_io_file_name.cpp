// File names of the frames of a sequence. A template holds up to two
// directives: with framesPerDir >= 1 the first names the sub-folder
// (frame / framesPerDir) and the second the frame, otherwise the only one
// names the frame. A directive is a printf integer directive of flags,
// width, precision and one of d, i, o, u, x, X ("%06d", "%.6d", "%6.6d"),
// or a timecode directive
// "%" [separator] [rate] ["."] "t" ("%:25t" gives 01:00:00:00 for frame
// 90000). "%%" is one '%'; "%y" is the eye of a stereoscopic pair (L for even
// frames, R for odd ones; both eyes share the number frame / 2).
//
// Templates come from option strings and clip lists, so nothing of them
// reaches printf as a format: a directive is parsed here and only a format
// built from its checked parts is formatted.

#include "omek/io/OmekIoLog.h"
#include "omek/io/omek_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Formats the integer directive at tmpl[j] (a '%') with value into
// out[i...]; advances i and j.
bool IntFormat(char* out, int allocated, int& i, const char* tmpl, int& j, int value)
{
    const int j0 = j;
    int letter = j0 + 1;
    while (tmpl[letter] && !IsLetter(tmpl[letter]))
        ++letter;
    if (letter - j0 > 29) {
        OMEK_IO_ERROR("int_format - rJ - j0 > sizeof(format) - 3");
        return false;
    }
    const char conversion = tmpl[letter];
    if (!conversion || !std::strchr("diouxX", conversion)) {
        OMEK_IO_ERROR("int_format - unsupported conversion");
        return false;
    }
    // Flags, width digits, then a precision ('.' and digits); nothing else
    // ('*', length modifiers, other conversions) is accepted.
    std::string format = "%";
    int p = j0 + 1;
    while (p < letter && std::strchr("-+ #0", tmpl[p]))
        format += tmpl[p++];
    auto digits = [&](long& number) {
        while (p < letter && IsDigit(tmpl[p])) {
            if (number < 1000000)  // any larger number cannot fit a name
                number = number * 10 + (tmpl[p] - '0');
            format += tmpl[p++];
        }
    };
    long width = 0;
    digits(width);
    long precision = 0;
    if (p < letter && tmpl[p] == '.') {
        format += tmpl[p++];
        digits(precision);
    }
    if (p != letter) {
        OMEK_IO_ERROR("int_format - unsupported conversion");
        return false;
    }
    width = std::max(width, precision);
    if (i + width >= allocated) {
        OMEK_IO_ERROR("int_format - rI + n >= allocated");
        return false;
    }
    format += conversion;
    std::string text(static_cast<std::size_t>(width) + 32, '\0');
    int n;
    if (conversion == 'd' || conversion == 'i')
        n = std::snprintf(&text[0], text.size(), format.c_str(), value);
    else
        n = std::snprintf(&text[0], text.size(), format.c_str(), static_cast<unsigned>(value));
    if (n < 0 || n >= static_cast<int>(text.size())) {
        OMEK_IO_ERROR("int_format - sprintf() failed");
        return false;
    }
    if (i + n >= allocated) {
        OMEK_IO_ERROR("int_format - rI + n >= allocated");
        return false;
    }
    std::memcpy(out + i, text.data(), static_cast<std::size_t>(n));
    i += n;
    j = letter + 1;
    return true;
}

// Formats the timecode directive at tmpl[j] with frame into out[i...].
bool TcFormat(char* out, int allocated, int& i, const char* tmpl, int& j, int frame)
{
    int p = j + 1;
    char separator = '.';
    if (tmpl[p] && !IsLetter(tmpl[p]) && !IsDigit(tmpl[p]))
        separator = tmpl[p++];
    double rate = 0;
    while (IsDigit(tmpl[p]))
        rate = rate * 10 + (tmpl[p++] - '0');
    if (tmpl[p] == '.' && IsDigit(tmpl[p + 1])) {
        double scale = 0.1;
        for (++p; IsDigit(tmpl[p]); ++p, scale /= 10)
            rate += (tmpl[p] - '0') * scale;
    }
    bool dropFrame = false;
    if (tmpl[p] == '.') {
        dropFrame = true;
        ++p;
    }
    if (tmpl[p] != 't') {
        OMEK_IO_ERROR("int_format - pTemplate[ rJ ] != 't'");
        return false;
    }
    if (rate == 0)
        rate = 24;
    if (dropFrame)
        rate = rate * 1000 / 1001;
    if (i + 12 > allocated) {
        OMEK_IO_ERROR("tc_format - rI + 12 > allocated");
        return false;
    }
    const int bcd = OmekIo::FrameToTc(frame, rate, dropFrame);
    if (bcd == -1) {
        OMEK_IO_ERROR("tc_format - OmekIo::FrameToTc() failed");
        return false;
    }
    const std::uint32_t word = static_cast<std::uint32_t>(bcd) & 0x3F7F7F3Fu;
    for (int nibble = 7; nibble >= 0; --nibble) {
        const unsigned digit = word >> (4 * nibble) & 0xF;
        if (digit > 9) {
            OMEK_IO_ERROR("tc_format - digit > 9");
            return false;
        }
        out[i++] = static_cast<char>('0' + digit);
        if (nibble == 6 || nibble == 4 || nibble == 2)
            out[i++] = separator;
    }
    j = p + 1;
    return true;
}

// True when the template holds "%y" outside "%%".
bool HasEye(const char* tmpl)
{
    for (const char* p = tmpl; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == 'y')
            return true;
        if (p[1] == '%')
            ++p;
    }
    return false;
}

}  // namespace

bool OmekIo::FileName(char* out, int allocated, const char* fileTemplate, const char*, int frameId, int framesPerDir)
{
    if (!out || allocated <= 0) {
        OMEK_IO_ERROR("OmekIo::FileName - !pName || allocated <= 0");
        return false;
    }
    out[allocated - 1] = 0;
    out[0] = 0;
    if (frameId < 0) {
        OMEK_IO_ERROR("OmekIo::FileName - frameId < 0");
        return false;
    }
    if (!fileTemplate || !*fileTemplate)
        return true;

    std::string stereo;
    const char* tmpl = fileTemplate;
    if (HasEye(fileTemplate)) {
        const char eye = frameId % 2 ? 'R' : 'L';
        for (const char* p = fileTemplate; *p; ++p) {
            if (p[0] == '%' && p[1] == '%') {
                stereo += "%%";
                ++p;
            } else if (p[0] == '%' && p[1] == 'y') {
                stereo += eye;
                ++p;
            } else {
                stereo += *p;
            }
            if (stereo.size() > 4094) {
                OMEK_IO_ERROR("OmekIo::FileName - template buffer overflow!");
                return false;
            }
        }
        tmpl = stereo.c_str();
        frameId /= 2;
    }

    int i = 0, j = 0, k = 0;
    auto fail = [&] {
        out[i < allocated ? i : allocated - 1] = 0;
        return false;
    };
    while (tmpl[j]) {
        if (i >= allocated - 1) {
            OMEK_IO_ERROR("OmekIo::FileName - i >= allocated - 1");
            return fail();
        }
        if (tmpl[j] != '%') {
            out[i++] = tmpl[j++];
            continue;
        }
        if (tmpl[j + 1] == '%') {
            out[i++] = '%';
            j += 2;
            continue;
        }
        ++k;
        const bool folder = framesPerDir >= 1 && k == 1;
        const bool frame = framesPerDir >= 1 ? k == 2 : k == 1;
        if (!folder && !frame) {
            OMEK_IO_ERROR("OmekIo::FileName - k > 2");
            return fail();
        }
        if (folder) {
            if (!IntFormat(out, allocated, i, tmpl, j, frameId / framesPerDir)) {
                OMEK_IO_ERROR("OmekIo::FileName - int_format() failed");
                return fail();
            }
            continue;
        }
        int letter = j + 1;
        while (tmpl[letter] && !IsLetter(tmpl[letter]))
            ++letter;
        if (tmpl[letter] == 't') {
            if (!TcFormat(out, allocated, i, tmpl, j, frameId)) {
                OMEK_IO_ERROR("OmekIo::FileName - tc_format() failed");
                return fail();
            }
        } else if (!IntFormat(out, allocated, i, tmpl, j, frameId)) {
            OMEK_IO_ERROR("OmekIo::FileName - int_format() failed");
            return fail();
        }
    }
    if (i >= allocated) {
        OMEK_IO_ERROR("OmekIo::FileName - i >= allocated");
        return fail();
    }
    out[i] = 0;
    return true;
}
