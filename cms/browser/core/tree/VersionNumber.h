// A four-part version, major.minor.patch.build, compared part by part.
// -1.-1.-1.-1 stands for no (or an unreadable) version and is below every
// real one.
#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

namespace cms {

class VersionNumber {
public:
    VersionNumber() = default;
    VersionNumber(std::int32_t major, std::int32_t minor, std::int32_t patch, std::int32_t build)
        : mParts{major, minor, patch, build}
    {
    }

    // Splits at '.' (empty parts kept), takes the first four parts (a missing
    // one reads 0) as base-10 integers; any unreadable part gives -1.-1.-1.-1.
    static VersionNumber FromString(const QString& text);
    // "a.b.c.d".
    QString ToString() const;

    std::int32_t Major() const { return mParts[0]; }
    std::int32_t Minor() const { return mParts[1]; }
    std::int32_t Patch() const { return mParts[2]; }
    std::int32_t Build() const { return mParts[3]; }

    bool operator<(const VersionNumber& other) const { return Compare(other) < 0; }
    bool operator<=(const VersionNumber& other) const { return Compare(other) <= 0; }
    bool operator>(const VersionNumber& other) const { return Compare(other) > 0; }
    bool operator>=(const VersionNumber& other) const { return Compare(other) >= 0; }
    bool operator==(const VersionNumber& other) const { return Compare(other) == 0; }
    bool operator!=(const VersionNumber& other) const { return Compare(other) != 0; }

private:
    int Compare(const VersionNumber& other) const;

    std::int32_t mParts[4] = {-1, -1, -1, -1};
};

}  // namespace cms

Q_DECLARE_METATYPE(cms::VersionNumber)
