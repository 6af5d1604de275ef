// The P2 clip XML that the kit writes, finished at clip close: the clip
// metadata elements the kit leaves out are added empty, the manufacturer and
// the user clip name are filled in, and the "extmeta" values go into their
// elements. The text is edited by plain search for tags (first occurrence),
// the way the card's reader expects the layout the kit writes.
#include "omek/kits/OmekVIVEv.h"

#include "omek/kits/OmekKitsLog.h"
#include "platform/os/BufferedFile.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"

#include <cerrno>
#include <cstring>
#include <sstream>

namespace {

constexpr int kPatchTraceMask = 256;

void XmlError(const char* operation, const std::string& text)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__,
                      (std::string(OMEK_VIVEV_SOURCE "OmekVIVEv::") + operation + " - " + text).c_str());
}

void XmlTrace(const std::string& text)
{
    GlobalOmekLog.Log(kPatchTraceMask, __LINE__, (std::string(OMEK_VIVEV_SOURCE) + text).c_str());
}

std::string OpenTag(const std::string& tag)
{
    return "<" + tag + ">";
}

std::string CloseTag(const std::string& tag)
{
    return "</" + tag + ">";
}

bool Has(const std::string& text, const std::string& tag)
{
    return text.find(OpenTag(tag)) != std::string::npos || text.find("<" + tag + "/>") != std::string::npos;
}

std::string Line(int indent)
{
    return "\n" + std::string(std::size_t(indent), ' ');
}

// Inserts behind the opening tag (or the closing tag) of anchor.
bool InsertBehind(std::string& text, const std::string& anchor, bool closing, const std::string& insert)
{
    const std::string mark = closing ? CloseTag(anchor) : OpenTag(anchor);
    const std::size_t at = text.find(mark);
    if (at == std::string::npos)
        return false;
    text.insert(at + mark.size(), insert);
    return true;
}

std::string Escaped(const std::string& value)
{
    std::string out;
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

struct ExtKey {
    const char* key;
    const char* element;
    const char* parent;
    const char* grandparent;
    std::size_t buffer;
};

const ExtKey kExtKeys[] = {
    {"TagP2UserClipName", "UserClipName", "ClipMetadata", "", 100},
    {"TagP2Creator", "Creator", "Access", "", 30},
    {"TagP2LastUpdatePerson", "LastUpdatePerson", "Access", "", 30},
    {"TagP2ProgramName", "ProgramName", "Scenario", "", 30},
    {"TagP2SceneNumber", "SceneNo.", "Scenario", "", 20},
    {"TagP2TakeNumber", "TakeNo.", "Scenario", "", 20},
    {"TagP2Shooter", "Shooter", "Shoot", "", 30},
    {"TagP2PlaceName", "PlaceName", "Location", "Shoot", 100},
    {"TagP2Purpose", "Purpose", "News", "", 100},
    {"TagP2Object", "Object", "News", "", 100},
    {"TagP2Reporter", "Reporter", "News", "", 30},
};

}  // namespace

bool OmekVIVEv::AddEmptyP2XMLTag(std::string& text)
{
    if (text.empty()) {
        XmlError("AddEmptyP2XMLTag", "!buf || size <= 0");
        return false;
    }
    auto empty = [](const char* tag, int indent) { return Line(indent) + OpenTag(tag) + CloseTag(tag); };
    auto fail = [](const char* what) {
        XmlError("AddEmptyP2XMLTag", what);
        return false;
    };
    if (!Has(text, "UserClipName") && !InsertBehind(text, "ClipMetadata", false, empty("UserClipName", 6)))
        return fail("Could not find parent_tag ClipMetadata");
    if (!Has(text, "Creator") && !InsertBehind(text, "Access", false, empty("Creator", 8)))
        return fail("Could not find parent_tag Access");
    if (!Has(text, "LastUpdatePerson") && !InsertBehind(text, "CreationDate", true, empty("LastUpdatePerson", 8)))
        return fail("Could not find tag_before CreationDate");
    if (!Has(text, "Manufacturer") && !InsertBehind(text, "Device", false, empty("Manufacturer", 8)))
        return fail("Could not find parent_tag Device");
    if (!Has(text, "Shooter") && !InsertBehind(text, "Shoot", false, empty("Shooter", 8)))
        return fail("Could not find parent_tag Shoot");
    if (!Has(text, "PlaceName")) {
        // A Location that is there already takes the element; a second
        // Location is never made.
        if (!Has(text, "Location") &&
            !InsertBehind(text, "EndDate", true, Line(8) + OpenTag("Location") + Line(8) + CloseTag("Location")))
            return fail("Could not find tag_before EndDate");
        if (!InsertBehind(text, "Location", false, empty("PlaceName", 10)))
            return fail("Could not find parent_tag Location");
    }
    if (!Has(text, "ProgramName")) {
        if (!Has(text, "Scenario") &&
            !InsertBehind(text, "Shoot", true, Line(6) + OpenTag("Scenario") + Line(6) + CloseTag("Scenario")))
            return fail("Could not find tag_before Shoot");
        if (!InsertBehind(text, "Scenario", false, empty("ProgramName", 8)))
            return fail("Could not find tag_before Shoot");
    }
    if (!Has(text, "SceneNo.") && !InsertBehind(text, "ProgramName", true, empty("SceneNo.", 8)))
        return fail("Could not find tag_before ProgramName");
    if (!Has(text, "TakeNo.") && !InsertBehind(text, "SceneNo.", true, empty("TakeNo.", 8)))
        return fail("Could not find tag_before SceneNo.");
    if (!Has(text, "Reporter")) {
        if (!Has(text, "News") &&
            !InsertBehind(text, "Scenario", true, Line(6) + OpenTag("News") + Line(6) + CloseTag("News")))
            return fail("Could not find tag_before Scenario");
        if (!InsertBehind(text, "News", false, empty("Reporter", 8)))
            return fail("Could not find tag_before Scenario");
    }
    if (!Has(text, "Purpose") && !InsertBehind(text, "Reporter", true, empty("Purpose", 8)))
        return fail("Could not find tag_before Reporter");
    if (!Has(text, "Object") && !InsertBehind(text, "Purpose", true, empty("Object", 8)))
        return fail("Could not find tag_before Purpose");
    return true;
}

bool OmekVIVEv::DeleteEmptyP2XMLTag(const std::string& tag, std::string& text)
{
    if (tag.empty()) {
        XmlError("DeleteEmptyP2XMLTag", "rTag.empty()");
        return false;
    }
    const std::string element = OpenTag(tag) + CloseTag(tag);
    const std::size_t start = text.find(element);
    if (start == std::string::npos) {
        XmlError("DeleteEmptyP2XMLTag", "!p_tag_start");
        return false;
    }
    std::size_t from = start;
    for (std::size_t i = 1; i <= 19; ++i) {
        if (i > start) {
            XmlError("DeleteEmptyP2XMLTag", "( p_tag_start - i ) == buf");
            return false;
        }
        if (text[start - i] == '>') {
            from = start - i + 1;
            break;
        }
    }
    text.erase(from, start + element.size() - from);
    return true;
}

bool OmekVIVEv::PatchP2XMLPatchTag(const std::string& tag, const std::string& value, std::string& text)
{
    if (tag.empty() || value.empty()) {
        XmlError("PatchP2XMLPatchTag", "rTag.empty() || rValue.empty()");
        return false;
    }
    const std::size_t open = text.find(OpenTag(tag));
    if (open == std::string::npos) {
        XmlError("PatchP2XMLPatchTag", "!ptr1");
        return false;
    }
    const std::size_t from = open + OpenTag(tag).size();
    const std::size_t close = text.find(CloseTag(tag), from);
    if (close == std::string::npos) {
        XmlError("PatchP2XMLPatchTag", "!ptr2");
        return false;
    }
    text.replace(from, close - from, Escaped(value));
    return true;
}

bool OmekVIVEv::PatchP2XMLAddTag(const std::string& tag, const std::string& value, const std::string& parent,
                                 const std::string& grandparent, std::string& text)
{
    if (tag.empty() || parent.empty()) {
        XmlError("PatchP2XMLAddTag", "rTag.empty() || rParentTag1.empty()");
        return false;
    }
    if (text.find(CloseTag(parent)) == std::string::npos) {
        if (grandparent.empty()) {
            const std::size_t end = text.find(CloseTag("ClipMetadata"));
            if (end == std::string::npos) {
                XmlError("PatchP2XMLAddTag", "!ptr1");
                return false;
            }
            text.insert(end, OpenTag(parent) + CloseTag(parent) + "\n");
        } else if (!PatchP2XMLAddTag(parent, std::string(), grandparent, std::string(), text)) {
            XmlError("PatchP2XMLAddTag", "Could not add parent tag.");
            return false;
        }
    }
    const std::size_t close = text.find(CloseTag(parent));
    if (close == std::string::npos) {
        XmlError("PatchP2XMLAddTag", "!ptr1");
        return false;
    }
    text.insert(close, OpenTag(tag) + Escaped(value) + CloseTag(tag) + "\n");
    return true;
}

bool OmekVIVEv::PatchP2XML()
{
    if (mP2VideoPath.empty()) {
        XmlError("PatchP2XML", "GetName() failed!");
        return false;
    }
    if (mP2UserClipName.empty()) {
        XmlError("PatchP2XML", "mP2UserClipName.empty().");
        return false;
    }
    std::string xmlName;
    if (!CreateP2XMLFileName(xmlName, mP2VideoPath, false) || xmlName.empty()) {
        XmlError("PatchP2XML", "CreateP2XMLFileName() failed.");
        return false;
    }
    std::string text;
    {
        // The clip's XML, read and written whole through the media I/O layer.
        std::vector<char> content;
        const int error = qemos::ReadWholeFile(xmlName, content);
        if (error == ENOENT || error == EACCES || error == EISDIR) {
            XmlError("OmekVIVEvP2::PatchP2XML", "OmekIo::Create() failed");
            return false;
        }
        if (error != 0) {
            XmlError("PatchP2XML", std::string("OmekIo::Read() failed: ") + std::strerror(error));
            return false;
        }
        text.assign(content.begin(), content.end());
    }
    if (!AddEmptyP2XMLTag(text)) {
        XmlError("PatchP2XML", "Could not add empty metadata.");
        return false;
    }
    if (!PatchP2XMLPatchTag("Manufacturer", "QEM", text)) {
        XmlTrace("OmekVIVEv::PatchP2XML - PatchP2XMLPatchTag( Manufacturer ) failed.");
        if (!PatchP2XMLAddTag("Manufacturer", "QEM", "Device", std::string(), text))
            return false;
    }
    if (!PatchP2XMLPatchTag("UserClipName", mP2UserClipName, text) &&
        !PatchP2XMLAddTag("UserClipName", mP2UserClipName, "ClipMetadata", std::string(), text))
        return false;
    std::string extmeta;
    if (!mOptions || !OmekOptionTri("extmeta", extmeta, mOptions)) {
        XmlError("PatchP2XML", "OmekOption(\"extmeta\") failed!");
        for (const char* tag : {"SceneNo.", "TakeNo."})
            if (!DeleteEmptyP2XMLTag(tag, text))
                XmlTrace(std::string("OmekVIVEv::PatchP2XML - DeleteEmptyP2XMLTag( ") + tag + " ) failed.");
    } else {
        extmeta = QemCore::CutUtf8(extmeta, 1023);
        for (const ExtKey& k : kExtKeys) {
            std::string value;
            if (!OmekOptionTri(k.key, value, extmeta.c_str())) {
                if (std::string(k.key) == "TagP2UserClipName") {
                    PatchP2XMLPatchTag(k.element, mP2UserClipName, text);
                } else if (std::string(k.key) == "TagP2SceneNumber" || std::string(k.key) == "TagP2TakeNumber") {
                    if (!DeleteEmptyP2XMLTag(k.element, text))
                        return false;
                }
                continue;
            }
            value = QemCore::CutUtf8(value, k.buffer - 1);
            if (value.empty())
                continue;
            if (!PatchP2XMLPatchTag(k.element, value, text)) {
                XmlTrace(std::string("OmekVIVEv::PatchP2XML - PatchP2XMLPatchTag( ") + k.element + " ) failed.");
                if (!PatchP2XMLAddTag(k.element, value, k.parent, k.grandparent, text)) {
                    XmlTrace(std::string("OmekVIVEv::PatchP2XML - PatchP2XMLAddTag( ") + k.element + " ) failed.");
                    return false;
                }
            }
        }
    }
    std::string failure;
    if (qemos::WriteWholeFile(xmlName, text.data(), text.size(), &failure) != 0) {
        XmlError("PatchP2XML", "OmekIo::Write() 1 failed: " + failure);
        return false;
    }
    return true;
}
