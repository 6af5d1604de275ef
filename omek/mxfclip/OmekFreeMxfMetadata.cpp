// Descriptive metadata of P2 and XDCAM HD camera files: read from the XML
// side file next to the MXF file with a plain tag scanner and published as
// clip properties.
#include "omek/mxfclip/OmekFreeMxf.h"

#include "omek/mxfclip/OmekMxfClipLog.h"
#include "platform/os/BufferedFile.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

#define META_TRACE(text) GlobalOmekLog.Log(OmekLogTrace, 0, text)

// An empty name answers false without asking the system, so an empty result of the name builders
// below can be passed on unchecked. stat follows symbolic links, and a folder of the same name
// does not count.
bool IsFile(const std::string& name)
{
    struct stat st;
    return !name.empty() && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The length test comes first because text.size() - n would wrap around for a text shorter than
// the tail. The comparison ignores case, so ".mxf" also accepts ".MXF".
bool EndsWithNoCase(const std::string& text, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, tail, n) == 0;
}

// The first existing file among the spellings a card may use for a name
// (upper or lower case folder and extension).
std::string FirstExisting(const std::vector<std::string>& names)
{
    // The order of the list is the order of preference, as the first hit wins. The empty string is
    // the failure result, which the GetDescriptiveMetadata readers test with empty().
    for (const std::string& name : names)
        if (IsFile(name))
            return name;
    return std::string();
}

// P2: ".../VIDEO/<clip>.MXF" -> ".../CLIP/<clip>.XML".
std::string P2XmlFileName(std::string name)
{
    // Backslashes become slashes first, because the folder searches below look for '/' alone.
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (!EndsWithNoCase(name, ".mxf"))
        return std::string();
    // "/VIDEO" takes six characters in front of the last slash, so a smaller position cannot
    // match. The test also keeps slash - 1 from wrapping when the slash is the first character.
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash < 6)
        return std::string();
    // Checks that the folder directly above the file is VIDEO, in any case. For
    // "/card/VIDEO/0001AB.MXF" folder is 5 and slash is 11, so 5 + 6 == 11 holds.
    const std::size_t folder = name.rfind('/', slash - 1);
    if (folder == std::string::npos || strncasecmp(name.c_str() + folder, "/VIDEO/", 7) != 0 || folder + 6 != slash)
        return std::string();
    // The 5 stands for the slash and the four characters of the extension. In
    // "/card/VIDEO/0001AB.MXF" that is 22 - 11 - 5 = 6 characters, "0001AB".
    const std::string stem = name.substr(slash + 1, name.size() - slash - 5);
    const std::string root = name.substr(0, folder);
    return FirstExisting({root + "/CLIP/" + stem + ".XML", root + "/CLIP/" + stem + ".xml",
                          root + "/clip/" + stem + ".XML", root + "/clip/" + stem + ".xml"});
}

// XDCAM HD: "<clip>.MXF" -> "<clip>M01.XML".
std::string XdcamXmlFileName(const std::string& name)
{
    if (!EndsWithNoCase(name, ".mxf"))
        return std::string();
    // Cuts the four characters of the extension that the test above has confirmed, so "C0001.MXF"
    // leads to "C0001M01.XML".
    const std::string stem = name.substr(0, name.size() - 4);
    return FirstExisting({stem + "M01.XML", stem + "M01.xml"});
}

// Loads the side file into text, or logs the reason under the caller's name and returns false.
// After a failed read text may hold part of the file, so it must be used only on success.
bool ReadWhole(const std::string& name, std::string& text, const char* function)
{
    // A small file, read whole through the media I/O layer.
    qemos::BufferedFile in;
    if (in.Open(name, qemos::BufferedFile::ReadOnly) != 0) {
        GlobalOmekLog.Logf(OmekLogError, 0, OMEK_FREEMXF_SOURCE "%s - file.open() failed.", function);
        return false;
    }
    std::int64_t size = -1;
    // The limit of 64 << 20 is 67108864 bytes; a file of exactly that size still passes. The check
    // stands before the allocation, so a wrong or huge size never reaches assign().
    if (in.Size(&size) != 0 || size < 0 || size > (64 << 20)) {
        GlobalOmekLog.Logf(OmekLogError, 0,
                           OMEK_FREEMXF_SOURCE "%s - ERROR -  (!xml_buffer.GetBuffer() || "
                                               "xml_buffer.GetRequestedSize() < xml_buffer_size)!",
                           function);
        return false;
    }
    text.assign(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    // A short read counts as a failure too, since the rest of the buffer would still be the zero
    // bytes set above.
    if (in.ReadAt(0, &text[0], text.size(), &got) != 0 || got != text.size()) {
        GlobalOmekLog.Logf(OmekLogError, 0,
                           OMEK_FREEMXF_SOURCE "%s - file.readRaw( xml_buffer.GetBuffer(), xml_buffer_size ) != "
                                               "xml_buffer_size (%s)",
                           function, in.Failure().c_str());
        return false;
    }
    // The scanner reads up to a zero byte: the text ends at the first one.
    text.resize(std::strlen(text.c_str()));
    return true;
}

// Returns false so that a caller can log and leave in one statement. The level is only trace, as
// an absent property is an ordinary case: PublishXmlRows goes on with the next row.
bool ExtractFail(const char* what)
{
    GlobalOmekLog.Logf(OmekLogTrace, 0, "OmekFreeMxf::ExtractXMLProperty(): %s", what);
    return false;
}

// Returns the start unchanged and puts the next quote, or null, into end. A null start gives a
// null end, so the callers need no test of their own before the call.
const char* ValueUpToQuote(const char* from, const char** end)
{
    *end = from ? std::strchr(from, '"') : nullptr;
    return from;
}

} // namespace

// Finds the parent's opening tag, first in its bare form and then with attributes, and takes the
// first match for the property behind it. The value is the element's text or a quoted attribute.
// The parent's closing tag only has to exist; it does not limit the search. out must have room for
// kXmlPropertySize bytes.
bool OmekFreeMxf::ExtractXMLProperty(const char* text, const char* property, const char* parent, char* out)
{
    if (!text || !property || !parent || !out)
        return ExtractFail("Could not extract tag.");
    // Emptied before the search, so a failed lookup leaves an empty string and not the value of
    // the previous row.
    out[0] = '\0';
    const std::string p = property, e = parent;
    // The start forms leave out the '>' so that attributes may follow the name. For the property
    // "name" under "Creator" they are "<Creator" and "<name", and attrP is name=" with the opening
    // quote.
    const std::string openE = "<" + e + ">", closeE = "</" + e + ">", openP = "<" + p + ">", closeP = "</" + p + ">";
    const std::string startE = "<" + e, startP = "<" + p, attrP = p + "=\"";
    const char* begin = nullptr;
    const char* end = nullptr;
    bool found = false;

    // Parent without attributes.
    if (const char* parentAt = std::strstr(text, openE.c_str())) {
        if (!std::strstr(text, closeE.c_str()))
            return ExtractFail("parent_element_end_ptr == 0");
        const char* after = parentAt + openE.size();
        if (const char* at = std::strstr(after, openP.c_str())) {
            begin = at + openP.size();
            end = std::strstr(begin, closeP.c_str());
            if (!end)
                return ExtractFail("property_end_ptr == 0");
            found = true;
        } else if (const char* at = std::strstr(after, startP.c_str())) {
            // The property carries attributes, so its first quoted value is taken: <Title
            // usAscii="News"/> gives News. The + 2 below steps over the equals sign and the quote.
            const char* opener = std::strstr(at, "=\"");
            if (!opener)
                return ExtractFail("property_begin_ptr == 0");
            begin = ValueUpToQuote(opener + 2, &end);
            if (!end)
                return ExtractFail("property_end_ptr == 0");
            found = true;
        }
    }
    // Parent with attributes.
    if (!found) {
        // Also reached when the bare parent exists but the property was not found behind it; the
        // prefix then matches that parent again or an earlier one with attributes.
        const char* parentAt = std::strstr(text, startE.c_str());
        if (!parentAt)
            return ExtractFail("parent_element_begin_ptr == 0");
        const char* after = parentAt + startE.size();
        if (std::strstr(after, closeE.c_str())) {
            // Three forms are tried in this order: an element with text, an attribute with the
            // property's name, and an element with attributes.
            if (const char* at = std::strstr(after, openP.c_str())) {
                begin = at + openP.size();
                end = std::strstr(begin, closeP.c_str());
            } else if (const char* at = std::strstr(after, attrP.c_str())) {
                begin = ValueUpToQuote(at + attrP.size(), &end);
            } else if (const char* at = std::strstr(after, startP.c_str())) {
                // This element has attributes, yet its value is the text between the tags. From
                // <lib:Alias xml:lang="en">News</lib:Alias> this branch takes News, where the
                // general one below would take en.
                if (p == "lib:Alias") {
                    const char* close = std::strchr(at, '>');
                    begin = close ? close + 1 : nullptr;
                    end = begin ? std::strstr(begin, "</lib:Alias>") : nullptr;
                } else {
                    const char* opener = std::strstr(at, "=\"");
                    begin = ValueUpToQuote(opener ? opener + 2 : nullptr, &end);
                }
            } else {
                return ExtractFail("property_begin_ptr == 0");
            }
        } else if (std::strstr(after, "/>")) {
            // Without a closing tag the parent can hold no child element, so only an attribute can
            // carry the value: <Creator name="Desk"/> gives Desk.
            const char* at = std::strstr(after, attrP.c_str());
            if (!at)
                return ExtractFail("property_begin_ptr == 0");
            begin = ValueUpToQuote(at + attrP.size(), &end);
        } else {
            return ExtractFail("Could not extract tag.");
        }
        if (!begin || !end)
            return ExtractFail("property_end_ptr == 0");
    }
    // An empty element or attribute counts as not found, so PublishXmlRows sets no property for
    // it.
    if (end <= begin)
        return ExtractFail("property_length <= 0");
    // The value is cut to the 1024-byte output with its terminator.
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(end - begin), kXmlPropertySize - 1);
    std::memcpy(out, begin, length);
    out[length] = '\0';
    return true;
}

// Chooses the reader by file type: 4 goes to the P2 one, 3 and 19 to the XDCAM HD one. Failures
// are only traced here, so the caller learns of them by the return value alone.
bool OmekFreeMxf::GetDescriptiveMetadata()
{
    const int type = GetMxfFileType();
    bool ok = false;
    if (type == 4) {
        ok = GetDescriptiveMetadataP2();
    } else if (type == 3 || type == 19) {
        ok = GetDescriptiveMetadataXDCamHD();
    } else {
        META_TRACE("OmekFreeMxf::GetDescriptiveMetadata(): Not supported mxf file type!");
        return false;
    }
    if (!ok)
        META_TRACE("OmekFreeMxf::GetDescriptiveMetadata(): reading the descriptive metadata failed.");
    return ok;
}

namespace {

// One lookup: the value of property under parent is published as the clip property key. kind
// decides whether the text is stored as it is or converted to an integer first.
struct XmlRow {
    const char* key;
    const char* parent;
    const char* property;
    int kind;  // 0 text, 1 number, 2 true/false
};

// The rows are independent, since each lookup starts again at the beginning of the text; their
// order need not follow the document.
const XmlRow kP2Rows[] = {
    {"UserClipName", "ClipMetadata", "UserClipName", 0}, {"DataSource", "ClipMetadata", "DataSource", 0},
    {"SerialNo.", "Device", "SerialNo.", 0},             {"ModelName", "Device", "ModelName", 0},
    {"Creator", "Access", "Creator", 0},                 {"LastUpdatePerson ", "Access", "LastUpdatePerson ", 0},
    {"Shooter", "Shoot", "Shooter", 0},                  {"PlaceName", "Location", "PlaceName", 0},
    {"ProgramName", "Scenario", "ProgramName", 0},       {"Reporter", "News", "Reporter", 0},
    {"Purpose", "News", "Purpose", 0},                   {"Object", "News", "Object", 0},
    {"SceneNo.", "Scenario", "SceneNo.", 1},             {"TakeNo.", "Scenario", "TakeNo.", 1},
    {"ShotMark", "ClipMetadata", "ShotMark", 2},
};

// Title1 and Title2 come from different places: the first from the Title element itself, the
// second from the lib:Alias text behind it. Creator is read from the attribute called name.
const XmlRow kXdcamRows[] = {
    {"status", "TargetMaterial", "status", 0}, {"Title1", "NonRealTimeMeta", "Title", 0},
    {"Title2", "Title", "lib:Alias", 0},       {"Creator", "Creator", "name", 0},
    {"Description", "NonRealTimeMeta", "Description", 0},
};

} // namespace

// rowsIn must point to at least count XmlRow entries. It is passed untyped because XmlRow lives in
// this file's unnamed namespace and cannot be named in the class declaration.
void OmekFreeMxf::PublishXmlRows(const char* text, const void* rowsIn, int count)
{
    const XmlRow* rows = static_cast<const XmlRow*>(rowsIn);
    char value[kXmlPropertySize];
    for (int i = 0; i < count; ++i) {
        const XmlRow& row = rows[i];
        // A missing property is skipped and not treated as a failure, so one absent tag does not
        // keep the later rows from being published.
        if (!ExtractXMLProperty(text, row.property, row.parent, value)) {
            GlobalOmekLog.Logf(OmekLogTrace, 0, "OmekFreeMxf::GetDescriptiveMetadata(): %s not found.", row.key);
            continue;
        }
        // strtol reads the leading digits, so "12A" becomes 12 and a text without a number becomes
        // 0. For kind 2 the three listed spellings give 1, and everything else, "1" and "yes"
        // included, gives 0.
        if (row.kind == 1)
            mProperties.SetPropertyInt(row.key, static_cast<std::int32_t>(std::strtol(value, nullptr, 10)));
        else if (row.kind == 2)
            mProperties.SetPropertyInt(row.key, static_cast<std::int32_t>(!std::strcmp(value, "true") ||
                                                                          !std::strcmp(value, "True") ||
                                                                          !std::strcmp(value, "TRUE")));
        else
            mProperties.SetProperty(row.key, value);
    }
}

// Succeeds once the side file was read and its ClipMetadata element found, even if no single row
// could be published.
bool OmekFreeMxf::GetDescriptiveMetadataP2()
{
    // A missing file name becomes an empty string, which fails the extension test and ends in the
    // branch below.
    const std::string name = P2XmlFileName(GetFileName() ? GetFileName() : "");
    if (name.empty()) {
        META_TRACE("OmekFreeMxf::GetDescriptiveMetadataP2(): OmekVIVEv::CreateP2XMLFileName( ) failed!");
        return false;
    }
    std::string text;
    if (!ReadWhole(name, text, "OmekFreeMxf::GetDescriptiveMetadataP2"))
        return false;
    // The rows are looked up from this tag onwards, so equal tag names in front of it cannot
    // match.
    const std::size_t start = text.find("<ClipMetadata>");
    if (start == std::string::npos) {
        META_TRACE("OmekFreeMxf::GetDescriptiveMetadataP2(): <ClipMetadata> search_begin == 0");
        return false;
    }
    mProperties.SetProperty("MxfFileType", "P2");
    PublishXmlRows(text.c_str() + start, kP2Rows, static_cast<int>(sizeof kP2Rows / sizeof kP2Rows[0]));
    return true;
}

// Works like the P2 reader, but on the side file in the same folder as the MXF file and with its
// own rows.
bool OmekFreeMxf::GetDescriptiveMetadataXDCamHD()
{
    const std::string name = XdcamXmlFileName(GetFileName() ? GetFileName() : "");
    if (name.empty()) {
        META_TRACE("OmekFreeMxf::GetDescriptiveMetadataXDCamHD(): "
                   "OmekVIVEv::CreateXDCamHDNonRealTimeMetaXMLFileName( ) failed!");
        return false;
    }
    std::string text;
    if (!ReadWhole(name, text, "OmekFreeMxf::GetDescriptiveMetadataXDCamHD"))
        return false;
    // Set as soon as the side file could be read, so the type is published even when the root
    // element is not found below.
    mProperties.SetProperty("MxfFileType", "XDCamHD");
    // Searched without the '>' because the root element may carry attributes; ExtractXMLProperty
    // then finds this parent in its second pass.
    const std::size_t start = text.find("<NonRealTimeMeta");
    if (start == std::string::npos) {
        META_TRACE("OmekFreeMxf::GetDescriptiveMetadataXDCamHD(): <NonRealTimeMeta search_begin == 0");
        return false;
    }
    PublishXmlRows(text.c_str() + start, kXdcamRows, static_cast<int>(sizeof kXdcamRows / sizeof kXdcamRows[0]));
    return true;
}
