/*
 * Writes small XML configuration files to a temporary directory, loads them with DescriptiveConfig
 * and compares the results, the items and the exact message text. One test covers which of the
 * primary and default files is used and what Load then reports. Others cover how a refused element
 * is reported through its parents and how a valid document turns into items and layout groups.
 * Load has to run before the getters tell anything about a document. The last test stands apart
 * and checks the ordering of variant values.
 */
#include "models/DescriptiveConfig.h"

#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QemCore;

// A configuration document with the given descriptive data and layout
// sections' contents.
std::string Document(const std::string& meta, const std::string& layout = "")
{
    // The section named other comes first, so a loader that took the first section instead of
    // matching the name would find no meta elements.
    return "<metadata><quildo>"
           "<data><section name=\"other\"/><section name=\"descriptive\">" +
           meta +
           "</section></data>"
           "<layout><section name=\"descriptive\">" +
           layout + "</section></layout></quildo></metadata>";
}

// Its id differs from the one in the valid primary document, so the ids of a result tell which
// file was used.
const std::string DefaultItems = Document("<meta id=\"fromDefault\"/>");

// Only the paths are made here; a test decides which files exist. dir is declared first because
// both paths are initialised from it, in declaration order.
struct Files {
    qemtest::TempDir dir;
    QString primary = QString::fromStdString(dir.File("primary.xml"));
    QString fallback = QString::fromStdString(dir.File("default.xml"));
};

QStringList Ids(const DescriptiveConfig& config)
{
    QStringList ids;
    for (const auto& item : config.GetMetadataTypes())
        ids.append(item->GetId());
    return ids;
}

// A readable default supplies the items when the primary fails, but only a missing primary lets
// Load succeed that way. With a malformed primary the list holds fromDefault while Load and
// IsLoaded both give false, so a filled list is no sign of a loaded configuration.
TEST(DescriptiveConfig, FallbackMatrix)
{
    struct Case {
        const char* what;
        const char* primary;   // null: no file
        const char* fallback;  // null: no file
        bool useDefaultPath;
        bool result;
        bool loaded;
        const char* message;  // P and D stand for the two paths
        QStringList ids;
    };
    // The cases hold bare pointers, so the text needs a named string that outlives them; c_str()
    // of a temporary would dangle by the time the file is written.
    const std::string valid = Document("<meta id=\"fromPrimary\"/>");
    const char* const broken = "<metadata><quildo>";
    // The two attempts do not simply add up in the message. A missing default puts its line behind
    // the primary's, while a default that is malformed or lacks an element leaves its own error
    // alone.
    const Case cases[] = {
        {"valid primary", valid.c_str(), DefaultItems.c_str(), true, true, true, "", {"fromPrimary"}},
        {"missing primary, valid default", nullptr, DefaultItems.c_str(), true, true, true,
         "Metadata configuration file 'P' does not exist.\nUsed metadata default configuration file 'D' instead.",
         {"fromDefault"}},
        {"malformed primary, valid default", broken, DefaultItems.c_str(), true, false, false,
         "Could not parse metadata configuration file 'P' as XML.\nUsed metadata default configuration file 'D' "
         "instead.",
         {"fromDefault"}},
        {"malformed primary, empty default path", broken, DefaultItems.c_str(), false, false, false,
         "Could not parse metadata configuration file 'P' as XML.", {}},
        {"missing primary, empty default path", nullptr, nullptr, false, false, false,
         "Metadata configuration file 'P' does not exist.", {}},
        {"missing primary, missing default", nullptr, nullptr, true, false, false,
         "Metadata configuration file 'P' does not exist.\nMetadata default configuration file 'D' does not exist.",
         {}},
        {"missing primary, malformed default", nullptr, broken, true, false, false,
         "Could not parse metadata configuration file 'D' as XML.", {}},
        {"wrong root, valid default", "<metadat/>", DefaultItems.c_str(), true, false, false,
         "Root document element 'metadata' does not exit.\nUsed metadata default configuration file 'D' instead.",
         {"fromDefault"}},
        {"no layout, invalid default", "<metadata><quildo><data/></quildo></metadata>", "<metadata/>", true, false,
         false, "Element 'quildo' not found.", {}},
    };
    for (const Case& c : cases) {
        // New paths for each case, so a null entry means an absent file and not one left over from
        // the case before.
        Files files;
        if (c.primary) {
            ASSERT_TRUE(qemtest::WriteFile(files.primary.toStdString(), c.primary));
        }
        if (c.fallback) {
            ASSERT_TRUE(qemtest::WriteFile(files.fallback.toStdString(), c.fallback));
        }
        // An empty path switches the fallback off: the message then ends with the primary's error
        // and says nothing of a default file.
        DescriptiveConfig config(files.primary, c.useDefaultPath ? files.fallback : QString(), {});
        EXPECT_EQ(config.GetMessage(), "Not parsed.");
        EXPECT_EQ(config.Load(), c.result) << c.what;
        EXPECT_EQ(config.IsLoaded(), c.loaded) << c.what;
        QString expected = QString::fromUtf8(c.message);
        // The quotes are part of the search text, so a P or D elsewhere in a message is left
        // alone.
        expected.replace("'P'", "'" + files.primary + "'").replace("'D'", "'" + files.fallback + "'");
        EXPECT_EQ(config.GetMessage(), expected) << c.what;
        EXPECT_EQ(Ids(config), c.ids) << c.what;
    }
}

// Loads one document and returns the configuration's message.
struct Loaded {
    // config already exists when the document is written, which is enough because the file is
    // first needed in Load. There is no default path, so the message concerns this document alone.
    explicit Loaded(const std::string& document)
    {
        qemtest::WriteFile(files.primary.toStdString(), document);
        result = config.Load();
    }
    Files files;
    // Declared after files, as its initialiser reads the path from there.
    DescriptiveConfig config{files.primary, QString(), {}};
    bool result = false;
};

// The innermost reason comes first, followed by one line for each enclosing element. A field L in
// group G that refers to an unknown e gives the missing reference, then field L, then group G. An
// element without id or label is named with empty quotes. The comparison is exact, down to the
// line break that opens the message for an empty alias.
TEST(DescriptiveConfig, RefusedElementsReportTheirChain)
{
    const struct {
        const char* what;
        std::string document;
        const char* message;
    } cases[] = {
        {"interplay location with only a key",
         Document("<meta id=\"m\"><location format=\"interplay\" key=\"k\"/></meta>"),
         "When parsing descriptive Location: required attribute 'key' or 'group' missing for INTERPLAY attribute.\n"
         "Could not parse location element for metadata element with id 'm'.\n"
         "Could not parse descriptive meta element with id 'm'."},
        {"p2 location without position", Document("<meta id=\"m\"><location format=\"p2\"/></meta>"),
         "When parsing descriptive Location: required attribute 'position' missing for XDCAM/P2/AS-11 attribute.\n"
         "Could not parse location element for metadata element with id 'm'.\n"
         "Could not parse descriptive meta element with id 'm'."},
        {"location without format", Document("<meta id=\"m\"><location position=\"x\"/></meta>"),
         "When parsing descriptive Location: required attribute 'format' not set or empty.\n"
         "Could not parse location element for metadata element with id 'm'.\n"
         "Could not parse descriptive meta element with id 'm'."},
        {"editable 1 without any type", Document("<meta id=\"m\" editable=\"1\"/>"),
         "Datatype element does not exist.\nNo type set in neither 'type' attribute nor 'datatype' element.\n"
         "Could not parse descriptive meta element with id 'm'."},
        {"enumeration without value",
         Document("<meta id=\"m\" editable=\"true\"><datatype><restriction base=\"string\"><enumeration/>"
                  "</restriction></datatype></meta>"),
         "When parsing enum type: required attribute 'value' not set or empty.\n"
         "No type set in neither 'type' attribute nor 'datatype' element.\n"
         "Could not parse descriptive meta element with id 'm'."},
        {"autofill of an unknown event",
         Document("<meta id=\"m\"><autofill type=\"datetime\" event=\"edit\"/></meta>"),
         "Descriptive Autofill element unknown event 'edit'.\n"
         "Could not parse autofill element for metadata element with id 'm'.\n"
         "Could not parse descriptive meta element with id 'm'."},
        {"autofill of an unknown type", Document("<meta id=\"m\"><autofill type=\"counter\" event=\"copy\"/></meta>"),
         "Descriptive Autofill element unknown type 'counter'.\n"
         "Could not parse autofill element for metadata element with id 'm'.\n"
         "Could not parse descriptive meta element with id 'm'."},
        {"meta without id", Document("<meta editable=\"true\" type=\"string\"/>"),
         "Required attribute 'id' is not set or empty.\nCould not parse descriptive meta element with id ''."},
        {"empty alias", Document("<meta id=\"m\"><alias>a</alias><alias/></meta>"),
         "\nAlias element for metadata element with id 'm' should not be empty.\n"
         "Could not parse descriptive meta element with id 'm'."},
        {"duplicate id in the layout",
         Document("<meta id=\"d\"/><meta id=\"d\"/>",
                  "<group label=\"G\"><field label=\"L\" metadataref=\"d\"/></group>"),
         "Metadata reference for 'metadataref' 'd' is not unique.\n"
         "Could not parse layout field element with label 'L'.\n"
         "Could not parse layout group element with label 'G'."},
        {"reference to nothing",
         Document("<meta id=\"d\"/>", "<group label=\"G\"><field label=\"L\" metadataref=\"e\"/></group>"),
         "Found no matching metadata entry for 'metadataref' 'e'.\n"
         "Could not parse layout field element with label 'L'.\n"
         "Could not parse layout group element with label 'G'."},
        {"field without label", Document("<meta id=\"d\"/>", "<group><field metadataref=\"d\"/></group>"),
         "No label/empty label set on field with metadata reference 'd'.\n"
         "Could not parse layout field element with label ''.\n"
         "Could not parse layout group element with label ''."},
        {"section name in other letter case",
         "<metadata><quildo><data><section name=\"Descriptive\"/></data><layout/></quildo></metadata>",
         "Parsing Metadata: Descriptive metadata section not found."},
        {"layout without descriptive section",
         "<metadata><quildo><data><section name=\"descriptive\"/></data><layout/></quildo></metadata>",
         "Parsing Layout: Descriptive metadata section not found."},
    };
    for (const auto& c : cases) {
        Loaded loaded(c.document);
        EXPECT_FALSE(loaded.result) << c.what;
        EXPECT_EQ(loaded.config.GetMessage(), c.message) << c.what;
        // One refused element empties the whole result: where a field refers to nothing, the entry
        // d is valid and is dropped all the same.
        EXPECT_TRUE(loaded.config.GetMetadataTypes().isEmpty()) << c.what;
        EXPECT_TRUE(loaded.config.GetLayoutGroups().isEmpty()) << c.what;
    }
}

// Loads one document with several variants of each element, so that defaults, dropped entries and
// the order of the lists show up side by side.
TEST(DescriptiveConfig, ItemsLocationsAutofillsAndLayout)
{
    Loaded loaded(Document(
        "<meta id=\"title\" editable=\"yes\" forcedvisible=\"1\">"
        "  <location format=\"dvd\"/>"
        "  <location format=\"gfcam\"/>"
        "  <location format=\"as11\" position=\"p\" as11header=\"ProgrammeTitle\"/>"
        "  <location format=\"interplay\" key=\"Name\" group=\"USER\"/>"
        "  <location format=\"as11\" position=\"second\" as11header=\"Other\"/>"
        "  <autofill type=\"datetime\" event=\"create\"/>"
        "  <autofill type=\"datetime\" event=\"copy\" options=\"yyyy\"/>"
        "  <alias>Titel</alias><alias>Name</alias>"
        "</meta>"
        "<meta id=\"genre\" editable=\"true\"><datatype><restriction base=\"string\">"
        "  <enumeration value=\"news\"/><enumeration value=\"sport\"/></restriction></datatype></meta>"
        "<meta id=\"typed\" editable=\"1\" type=\"int\"><datatype/></meta>",
        "<group label=\"Main\"><field label=\"Title\" metadataref=\"title\" multiline=\"true\"/>"
        "<field label=\"Genre\" metadataref=\"genre\" multiline=\"yes\"/></group><group/>"));
    ASSERT_TRUE(loaded.result) << loaded.config.GetMessage().toStdString();
    EXPECT_TRUE(loaded.config.IsLoaded());
    const DescriptiveMetadataTypes items = loaded.config.GetMetadataTypes();
    ASSERT_EQ(items.size(), 3);

    const DescriptiveMetadataType& title = *items.at(0);
    EXPECT_FALSE(title.IsEditable()) << "yes is not a true text";
    EXPECT_TRUE(title.IsForcedVisible());
    // title has no type and still loads, because yes does not make it editable. The entry with
    // editable 1 and no type is refused in the test above.
    EXPECT_EQ(title.GetType(), "");
    ASSERT_EQ(title.GetLocations().size(), 4) << "the unknown format is dropped";
    EXPECT_EQ(title.GetLocations().at(0).GetFormat(), DescriptiveFormatGfcam);
    // Two locations have this format, and the first in document order is returned.
    EXPECT_EQ(title.GetLocation(DescriptiveFormatAs11).GetAs11Header(), "ProgrammeTitle");
    EXPECT_EQ(title.GetLocation(DescriptiveFormatInterplay).GetGroup(), "USER");
    // title has no location of this format. The answer is one whose format is unknown and not an
    // error, so a caller has to check GetFormat.
    EXPECT_EQ(title.GetLocation(DescriptiveFormatP2).GetFormat(), DescriptiveFormatUnknown);
    ASSERT_EQ(title.GetAutofills().size(), 2);
    EXPECT_EQ(title.GetAutofills().at(0).GetType(), DescriptiveAutofill::TypeDateTime);
    EXPECT_EQ(title.GetAutofills().at(0).GetEvent(), DescriptiveAutofill::EventCreate);
    // This autofill has no options attribute, so it gets the default pattern; the second one keeps
    // its own.
    EXPECT_EQ(title.GetAutofills().at(0).GetOptions(), "yyyyMMddHHmmss");
    EXPECT_EQ(title.GetAutofills().at(1).GetEvent(), DescriptiveAutofill::EventCopy);
    EXPECT_EQ(title.GetAutofills().at(1).GetOptions(), "yyyy");
    EXPECT_EQ(title.GetAliases(), (QStringList{"Titel", "Name"}));

    EXPECT_EQ(items.at(1)->GetType(), "string");
    EXPECT_EQ(items.at(1)->GetEnumerationValues(), (QStringList{"news", "sport"}));
    EXPECT_EQ(items.at(2)->GetType(), "int") << "a set type attribute ignores the datatype";

    const DescriptiveLayoutGroups groups = loaded.config.GetLayoutGroups();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups.at(0)->GetLabel(), "Main");
    ASSERT_EQ(groups.at(0)->GetFields().size(), 2);
    EXPECT_TRUE(groups.at(0)->GetFields().at(0)->IsMultiline());
    EXPECT_FALSE(groups.at(0)->GetFields().at(1)->IsMultiline());
    // Compares pointers: the field refers to the very item in the list, not to an equal copy.
    EXPECT_EQ(groups.at(0)->GetFields().at(1)->GetMetadataType(), items.at(1));
    EXPECT_TRUE(groups.at(1)->GetFields().isEmpty());

    // Empty sections load with empty lists.
    Loaded empty(Document(""));
    // A section may be empty, whereas a missing one is refused, as the cases above show.
    EXPECT_TRUE(empty.result);
    EXPECT_EQ(empty.config.GetMessage(), "");
    EXPECT_TRUE(empty.config.GetMetadataTypes().isEmpty());
    // Loading again starts afresh.
    EXPECT_TRUE(loaded.config.Load());
    // Still 3 and not 6, since the second load replaces the items of the first.
    EXPECT_EQ(loaded.config.GetMetadataTypes().size(), 3);
}

TEST(DescriptiveConfig, CompareVariantValues)
{
    const struct {
        QVariant a;
        QVariant b;
        int sign;
    } cases[] = {
        {QVariant(), QVariant(1), 0},
        {QVariant(2), QVariant(10), -1},
        {QVariant(QString("10")), QVariant(QString("9")), 1},  // both integers as text
        {QVariant(QString("b")), QVariant(QString("a")), 1},
        {QVariant(QString("B")), QVariant(QString("a")), -1},  // case-sensitive
        {QVariant(QString("7")), QVariant(QString("7")), 0},
        {QVariant(QString("1.5")), QVariant(QString("10")), -1},  // text order
    };
    for (const auto& c : cases) {
        const int r = CompareVariantValues(c.a, c.b);
        // Only the sign is fixed, so the size of the result is reduced first: 5 gives 1 - 0 = 1
        // and -5 gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.toString().toStdString() << " " << c.b.toString().toStdString();
    }
}

}  // namespace
