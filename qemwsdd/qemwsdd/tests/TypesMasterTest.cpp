/*
 * Checks a list of type names in which some entries carry a key and a value joined by two
 * underscores. The free functions join and split such lists at blanks, the static functions read
 * and edit a list passed in, and the member functions do the same through the record's own
 * GetTypeList and SetTypeList. Record supplies that storage and counts writes. The status is held
 * twice, as a list entry and as a field, and the tests fix which calls bring the two into step.
 */
#include "qemwsdd/qemwsdd/QemTypesMaster.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using QemWsdd::QemTypesMaster;
using QemWsdd::TypeList;

// A record that owns its type list, as the program's service record does.
class Record : public QemTypesMaster {
public:
    explicit Record(TypeList initial = {}) : mTypes(std::move(initial)) {}
    ~Record() override = default;
    Record(const Record&) = default;
    Record& operator=(const Record&) = default;

    const TypeList& GetTypeList() const override { return mTypes; }
    void SetTypeList(const TypeList& types) override
    {
        mTypes = types;
        // Lets a test prove that a refused value did not reach the list.
        ++mWrites;
    }

    using QemTypesMaster::GetTypeValue;
    using QemTypesMaster::SetTypeValue;

    // Public so that the tests can edit the list past SetTypeList; such edits are not counted in
    // mWrites.
    TypeList mTypes;
    int mWrites = 0;
};

TEST(QNames, JoinSeparatesWithOneBlank)
{
    EXPECT_EQ(QemWsdd::JoinQNames({"a", "b", "c"}), "a b c");
    EXPECT_EQ(QemWsdd::JoinQNames({}), "");
    // An empty name leaves two adjacent blanks, which SplitQNames reads as one gap, so the name is
    // lost on the way back.
    EXPECT_EQ(QemWsdd::JoinQNames({"a", "", "b"}), "a  b");
}

TEST(QNames, SplitAtBlanksOnly)
{
    // Blanks between names form one gap, but a leading or trailing blank gives an empty name, and
    // an empty text gives one empty name. Tabs and line feeds stay part of the name.
    struct Case {
        const char* text;
        TypeList expected;
    } cases[] = {
        {"a  b", {"a", "b"}},
        {" a", {"", "a"}},
        {"a ", {"a", ""}},
        {"", {""}},
        {"tns:X\tstatus_name__free\nx", {"tns:X\tstatus_name__free\nx"}},
        {"status_name__active service_name__OSTREL", {"status_name__active", "service_name__OSTREL"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QemWsdd::SplitQNames(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_TRUE(QemWsdd::SplitQNames(nullptr).empty());

    // A null text leaves the output list as it was, whereas "x y" replaces its contents.
    TypeList out{"kept"};
    QemWsdd::SplitQNames(nullptr, out);
    EXPECT_EQ(out, TypeList{"kept"});
    QemWsdd::SplitQNames("x y", out);
    EXPECT_EQ(out, (TypeList{"x", "y"}));
}

TEST(TypesMaster, GetTypeValueMatchesTheWholeKeyPart)
{
    // The key must be followed directly by the separator, so status does not match
    // status_name__active. The value runs from the first separator to the end, as in a__b, and the
    // first matching entry wins.
    struct Case {
        TypeList types;
        const char* key;
        const char* expected;
    } cases[] = {
        {{"tns:Device", "status_name__active"}, "status_name", "active"},
        {{"tns:Device", "status_name__active"}, "status", ""},
        {{"status__busy", "status_name__free"}, "status_name", "free"},
        {{"service_name__a__b"}, "service_name", "a__b"},
        {{"status_name__free", "status_name__active"}, "status_name", "free"},
        {{}, "status_name", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Record::GetTypeValue(c.types, c.key), c.expected) << c.key << " in " << QemWsdd::JoinQNames(c.types);
}

TEST(TypesMaster, SetTypeValueRefusesBlanksAndSeparatorInKey)
{
    // A blank would break the entry apart when the list is joined and split. A key ending in an
    // underscore blurs the border: service_ with x would give service___x, whose first separator
    // follows service.
    struct Case {
        const char* key;
        const char* value;
    } refused[] = {{"service_name", "a b"}, {"service__name", "x"}, {"service name", "x"}, {"service_", "x"},
                   {"_", "x"}};
    for (const Case& c : refused) {
        QemLog::Capture capture;
        TypeList types{"tns:X"};
        EXPECT_FALSE(Record::SetTypeValue(types, c.key, c.value)) << c.key << "=" << c.value;
        EXPECT_EQ(types, TypeList{"tns:X"});
        const auto entries = capture.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].text, "Key or value contains invalid characters.");
        EXPECT_EQ(entries[0].module, "QemTypesMaster : SetTypeValue");
        EXPECT_EQ(entries[0].level, 2);
        EXPECT_EQ(entries[0].function, "QemWsdd::QemTypesMaster::SetTypeValue");
    }
}

TEST(TypesMaster, SetTypeValueReplacesInPlaceAppendsAndRemoves)
{
    // An existing entry keeps its place, a new one goes to the end, and an empty value removes the
    // entry, which also succeeds when there is none. With duplicates the first alone changes.
    // Unlike the key, the value may contain the separator.
    struct Case {
        TypeList before;
        const char* key;
        const char* value;
        TypeList after;
    } cases[] = {
        {{"status_name__free", "tns:X"}, "status_name", "active", {"status_name__active", "tns:X"}},
        {{"tns:X"}, "service_name", "OSTREL", {"tns:X", "service_name__OSTREL"}},
        {{"tns:X", "service_name__MOS", "y"}, "service_name", "", {"tns:X", "y"}},
        {{"tns:X"}, "service_name", "", {"tns:X"}},
        {{"status__x", "status_name__free"}, "status", "y", {"status__y", "status_name__free"}},
        {{"a__1", "a__2"}, "a", "3", {"a__3", "a__2"}},
        {{}, "service_name", "v__w", {"service_name__v__w"}},
    };
    for (Case& c : cases) {
        TypeList types = c.before;
        EXPECT_TRUE(Record::SetTypeValue(types, c.key, c.value)) << c.key;
        EXPECT_EQ(types, c.after) << c.key << "=" << c.value;
    }
}

TEST(TypesMaster, StatusTexts)
{
    EXPECT_EQ(QemTypesMaster::StatusFromString("active"), QemTypesMaster::STATUS_ACTIVE);
    EXPECT_EQ(QemTypesMaster::StatusFromString("Active"), QemTypesMaster::STATUS_UNKNOWN);
    EXPECT_EQ(QemTypesMaster::StatusFromString(nullptr), QemTypesMaster::STATUS_UNKNOWN);
    EXPECT_EQ(QemTypesMaster::StatusFromString("disconnected"), QemTypesMaster::STATUS_DISCONNECTED);
    EXPECT_STREQ(QemTypesMaster::StatusToString(QemTypesMaster::STATUS_RESTRICTED), "restricted");
    EXPECT_STREQ(QemTypesMaster::StatusToString(QemTypesMaster::STATUS_UNKNOWN), "");
    // A value outside the enumeration gives the empty text too.
    EXPECT_STREQ(QemTypesMaster::StatusToString(static_cast<QemTypesMaster::eStatus>(-1)), "");
    EXPECT_STREQ(QemTypesMaster::mpTypeNames[QemTypesMaster::TYPE_SOFTWARE_VERSION], "software_version");
    EXPECT_STREQ(QemTypesMaster::mpKeyValueSeparator, "__");
}

TEST(TypesMaster, SetStatusWritesBothEntriesAndKeepsTheField)
{
    Record record;
    EXPECT_EQ(record.GetStatus(), QemTypesMaster::STATUS_FREE);
    record.SetStatus(QemTypesMaster::STATUS_BLOCKED, "MOS");
    EXPECT_EQ(record.mTypes, (TypeList{"status_name__blocked", "status_blockedby__MOS"}));
    EXPECT_EQ(record.GetStatus(), QemTypesMaster::STATUS_BLOCKED);
    EXPECT_EQ(record.GetStatusBlockedBy(), "MOS");

    // The unknown status has an empty text and a null blocker counts as empty, so both entries are
    // removed.
    record.SetStatus(QemTypesMaster::STATUS_UNKNOWN, nullptr);
    EXPECT_TRUE(record.mTypes.empty());
    EXPECT_EQ(record.GetStatus(), QemTypesMaster::STATUS_UNKNOWN);

    // A refused blocker leaves the status entry written.
    record.SetStatus(QemTypesMaster::STATUS_ACTIVE, "a b");
    EXPECT_EQ(record.mTypes, TypeList{"status_name__active"});
}

TEST(TypesMaster, StatusFieldFollowsOnlySetStatusUpdateStatusAndCopies)
{
    Record record({"tns:X", "status_name__restricted"});
    // The constructor does not read the status from the list; the field starts as free until
    // UpdateStatus runs.
    EXPECT_EQ(record.GetStatus(), QemTypesMaster::STATUS_FREE);
    record.UpdateStatus();
    EXPECT_EQ(record.GetStatus(), QemTypesMaster::STATUS_RESTRICTED);

    // The list setter of the entry leaves the field alone.
    EXPECT_TRUE(QemTypesMaster::SetStatusName(record.mTypes, QemTypesMaster::STATUS_ACTIVE));
    EXPECT_EQ(record.GetStatusName(), "active");
    EXPECT_EQ(record.GetStatus(), QemTypesMaster::STATUS_RESTRICTED);
    EXPECT_TRUE(QemTypesMaster::SetStatusName(record.mTypes, QemTypesMaster::STATUS_UNKNOWN));
    EXPECT_EQ(record.mTypes, TypeList{"tns:X"});
    // Without a status entry the field becomes unknown, not the initial free.
    record.UpdateStatus();
    EXPECT_EQ(record.GetStatus(), QemTypesMaster::STATUS_UNKNOWN);

    // Unknown differs from the initial value, so this shows that the field is copied.
    Record copy(record);
    EXPECT_EQ(copy.GetStatus(), QemTypesMaster::STATUS_UNKNOWN);
}

TEST(TypesMaster, MemberSettersWriteThroughTheOwnList)
{
    Record record({"tns:X"});
    EXPECT_TRUE(record.SetServiceName("OSTREL"));
    EXPECT_TRUE(record.SetSoftwareVersion("1.2"));
    EXPECT_TRUE(record.SetTypeValue(QemTypesMaster::TYPE_HARDWARE_NAME, "board"));
    EXPECT_EQ(record.mTypes, (TypeList{"tns:X", "service_name__OSTREL", "software_version__1.2", "hardware_name__board"}));
    EXPECT_EQ(record.GetServiceName(), "OSTREL");
    EXPECT_EQ(record.GetGenericType("hardware_name"), "board");
    EXPECT_EQ(record.GetGenericType(nullptr), "");

    const int writes = record.mWrites;
    {
        QemLog::Capture capture;
        EXPECT_FALSE(record.SetDescriptionName("two words"));
        EXPECT_TRUE(capture.Has("Key or value contains invalid characters."));
    }
    EXPECT_FALSE(record.SetGenericType(nullptr, "x"));
    EXPECT_EQ(record.mWrites, writes);  // refused values never reach the list

    EXPECT_TRUE(record.SetGenericType("custom", "1"));
    EXPECT_EQ(QemTypesMaster::GetServiceName(record.mTypes), "OSTREL");
    EXPECT_EQ(record.mTypes.back(), "custom__1");
}

}  // namespace
