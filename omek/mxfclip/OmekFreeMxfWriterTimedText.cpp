/*
 * Turns one subtitle document and the fonts and images it names into an MXF timed-text file.
 * CreateHeader only checks and stores the settings; the file comes into being in
 * PutSubtitleString, which parses the text, calls OpenFile and then writes the document. Parsing
 * fills a SubtitleInfo with the resource ids and a stream number for each, and that list drives
 * the rest: OpenFile announces the numbers to the file, and PutSubtitleResource looks up the
 * number for the id it is given. Hence the order header, document, resources. The file and its
 * essence types hold plain pointers into this writer, so they must go before the data they point
 * at.
 */
#include "omek/mxfclip/OmekFreeMxfWriterTimedText.h"

#include "libqemhashcalc/NameBasedUuid.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekMxfEssenceTimedText.h"
#include "platform/asdcp/XmlElement.h"
#include "qemcore/OmekOption.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr const char* kClass = "OmekFreeMxfWriterOp1aTimedText";

// "<source>: OmekFreeMxfWriterOp1aTimedText::<method> - <condition>".
void Error(const char* method, const char* condition, int value = 0)
{
    GlobalOmekLog.Logf(OmekLogError, value, "%s%s::%s - %s", OMEK_FREEMXF_WRITER_TIMED_TEXT_SOURCE, kClass, method,
                       condition);
}

// Outside text in a log line: at most 64 characters of it.
void ErrorWithText(const char* method, const char* condition, const std::string& text)
{
    GlobalOmekLog.Logf(OmekLogError, 0, "%s%s::%s - %s \"%.64s\"", OMEK_FREEMXF_WRITER_TIMED_TEXT_SOURCE, kClass,
                       method, condition, text.c_str());
}

const char* const kDcstNamespace = "http://www.smpte-ra.org/schemas/428-7/2007/DCST";
const char* const kSmpteTtNamespace = "http://www.smpte-ra.org/schemas/2052-1/2013/smpte-tt";
const char* const kMimeFont = "application/x-font-opentype";
const char* const kMimePng = "image/png";
const std::string kUrnUuid = "urn:uuid:";
// 32 hexadecimal digits and four hyphens.
constexpr std::size_t kUuidTextLength = 36;

// The name spaces of the name-based ids of SMPTE timed-text resources:
// images by their URL, fonts by their name.
const UuidRecord kUrlNamespace = {0x6ba7b811, 0x9dad, 0x11d1, 0x80, 0xb4, {0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
// Font ids are computed from these bytes, and PutSubtitleResource finds a font by the resulting
// text, so changing a byte changes the id of every SMPTE font.
const UuidRecord kFontNamespace = {0xb6cc57a0, 0x87e7, 0x4e75, 0xb1, 0xc3, {0x33, 0x59, 0xf3, 0xae, 0x88, 0x17}};

// Ids read from pretty-printed documents lose the white space around them.
std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Text of white space alone becomes empty, which the callers test for. Past this point a last
    // non-blank character must exist, so the search below cannot fail: for " ab\n" first is 1, the
    // last is 2, and the length is 2 - 1 + 1 = 2.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsUuid(const std::string& text)
{
    // The decoded bytes are dropped; only whether the text converts matters here.
    std::uint8_t bytes[16];
    return TimedTextUuidBytes(text, bytes);
}

// The id of a D-Cinema resource reference: the 36 characters after
// "urn:uuid:", else the first 36 characters.
std::string DciResourceId(const std::string& reference)
{
    const std::string text = Trimmed(reference);
    const std::size_t urn = text.find(kUrnUuid);
    // The prefix may stand anywhere in the text, and whatever follows the 36 characters is cut
    // off. substr shortens its count at the end of the text, so a short reference gives a short id
    // rather than an exception; callers therefore check the result with IsUuid.
    if (urn != std::string::npos)
        return text.substr(urn + kUrnUuid.size(), kUuidTextLength);
    return text.substr(0, kUuidTextLength);
}

}  // namespace

OmekFreeMxfWriterOp1aTimedText::OmekFreeMxfWriterOp1aTimedText()
{
    // Inherited member, so it is set in the body rather than an initialiser list; OpenFile hands
    // it to the file through SetLegacyMode.
    mIsLegacy = false;
}

OmekFreeMxfWriterOp1aTimedText::~OmekFreeMxfWriterOp1aTimedText()
{
    // The file and its essence types point at the subtitle information:
    // the file is finished while it is still there.
    EndWriting();
    // The explicit order matters: mpMXFFile is inherited, so without this line it would outlive
    // this class's own members, among them the subtitle information and mTimedTextInfo, whose
    // addresses OpenFile gave away.
    mpMXFFile.reset();
    mpSubtitleInfo.reset();
}

const char* OmekFreeMxfWriterOp1aTimedText::GetTypeKey()
{
    // The same text as typeKey in the format module at the end of the file; they are separate
    // literals, so a change to one has to be made in the other.
    return "OP1ATIMEDTEXTFREEMXF";
}

bool OmekFreeMxfWriterOp1aTimedText::PutFrame(const char*, int, int, int)
{
    const qemos::FailureScope scope = LedgerScope();
    Error("PutFrame", "a timed-text file takes no frames");
    return false;
}

bool OmekFreeMxfWriterOp1aTimedText::SaveAudioFrames(std::int64_t, int, int, int, const int*, int)
{
    const qemos::FailureScope scope = LedgerScope();
    Error("SaveAudioFrames", "a timed-text file takes no audio");
    return false;
}

bool OmekFreeMxfWriterOp1aTimedText::CreateHeader()
{
    // No file is created here: the stream numbers it needs are known only once the document has
    // been parsed.
    if (mFrameRate <= 0.0) {
        Error("CreateHeader", "mFrameRate <= 0.0");
        return false;
    }
    std::int64_t count = 0;
    // The option is read into a local 64-bit value, so a missing, zero, negative or too large
    // count is refused before mFramesToBeWritten changes. 2147483647 passes, 2147483648 does not.
    if (!OmekOption("count", count, mOptions) || count <= 0) {
        Error("CreateHeader", "mFramesToBeWritten <= 0");
        return false;
    }
    // The file's duration is a 32-bit count.
    if (count > INT32_MAX) {
        Error("CreateHeader", "mFramesToBeWritten > INT32_MAX");
        return false;
    }
    mFramesToBeWritten = count;
    // A timed-text clip has no picture and no pixel type: its field mode
    // and range are settled here, so that the clip's header patch after
    // CreateHeader has nothing to derive from a pixel type.
    if (mFields == 0)
        mFields = OmekFieldsProgressive;
    // Only a range still at 0 is filled in; a value set earlier stays.
    if (mRange == 0)
        mRange = 1;
    return true;
}

bool OmekFreeMxfWriterOp1aTimedText::PutSubtitleString(const char* document)
{
    // Refuses a second document after a successful one. After a failed one the file may not be
    // open, and then ParseXml refuses because the SubtitleInfo is still there.
    if (mIsOpen) {
        Error("PutSubtitleString", "mIsDirty");
        return false;
    }
    // A null document counts as empty, since strlen must not be given a null pointer.
    const std::size_t length = document ? std::strlen(document) : 0;
    // The size travels in a signed 32-bit field below, hence the upper limit. The tests run left
    // to right, so the string is built only from a text of acceptable length.
    if (length == 0 || length > 0x7FFFFFFF || !ParseXml(std::string(document, length))) {
        Error("PutSubtitleString", "rSubtitleString.empty() || ParseXmlString() failed");
        return false;
    }
    if (!OpenFile()) {
        Error("PutSubtitleString", "OpenFile() failed");
        return false;
    }
    // The unit points at the caller's own bytes, not at anything rebuilt from the parsed tree, so
    // the document is passed on exactly as it was handed in.
    QemMxf::EditUnitData unit;
    unit.mpBuffer = reinterpret_cast<const mxflib::UInt8*>(document);
    unit.mFilledSize = static_cast<mxflib::Int32>(length);
    unit.mItemCount = 1;
    // Only a negative result counts as failure; the file then stays open, and ending the clip or
    // destroying the writer deals with it.
    if (mpMXFFile->WriteTimedText(unit) < 0) {
        Error("PutSubtitleString", "mpMXFFile->WriteTimedText() failed!");
        return false;
    }
    return true;
}

bool OmekFreeMxfWriterOp1aTimedText::PutSubtitleResource(const void* buffer, int size, const char* id)
{
    if (!mIsOpen || !mpMXFFile) {
        Error("PutSubtitleResource", "!mIsDirty. Call PutSubtitleString() first");
        return false;
    }
    if (!buffer || size <= 0 || !id) {
        Error("PutSubtitleResource", "!pBuffer || size <= 0 || !id");
        return false;
    }
    if (!mpSubtitleInfo) {
        Error("PutSubtitleResource", "!mpSubtitleInfo");
        return false;
    }
    const SubtitleResource* found = nullptr;
    // The ids are compared as exact text. A D-Cinema id keeps the letter case it has in the
    // document, so the caller must pass it in that same spelling.
    for (const SubtitleResource& resource : mpSubtitleInfo->mAncillaryResources)
        if (resource.mId == id) {
            found = &resource;
            break;
        }
    if (!found) {
        Error("PutSubtitleResource", "Could not find sid");
        return false;
    }
    QemMxf::EditUnitData unit;
    unit.mpBuffer = static_cast<const mxflib::UInt8*>(buffer);
    unit.mFilledSize = size;
    unit.mItemCount = 1;
    // This is the number OpenFile listed in mTimedTextInfo, which is why resources may arrive in
    // any order.
    if (mpMXFFile->WriteGenericStream(unit, static_cast<mxflib::UInt32>(found->mStreamId)) < 0) {
        Error("PutSubtitleResource", "mpMXFFile->WriteGenericStream() failed", found->mStreamId);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The document

bool OmekFreeMxfWriterOp1aTimedText::ParseXml(const std::string& text)
{
    // One writer parses one document, so the resource list and the running stream number never mix
    // two documents.
    if (mpSubtitleInfo) {
        Error("ParseXml", "already have a SubtitleInfo instance");
        return false;
    }
    mpSubtitleInfo.reset(new (std::nothrow) SubtitleInfo());
    if (!mpSubtitleInfo) {
        Error("ParseXml", "new SubtitleStuct() failed");
        return false;
    }
    std::unique_ptr<Kumu::XMLElement> root(new (std::nothrow) Kumu::XMLElement("**root**"));
    if (!root) {
        Error("ParseXml", "new XMLElement() failed");
        return false;
    }
    // The placeholder name given above is replaced by the parse: the element itself becomes the
    // document's root, and its name then selects the parser.
    if (!root->ParseString(text)) {
        Error("ParseXml", "p_root->ParseString() failed");
        return false;
    }
    if (root->GetName() == "tt")
        return ParseSmpte(root.get());
    if (root->GetName() == "DCSubtitle")
        return ParseDci(root.get());
    ErrorWithText("ParseXml", "unknown root element", root->GetName());
    return false;
}

void OmekFreeMxfWriterOp1aTimedText::AddResource(const std::string& id, const char* mimeType)
{
    // A repeated id uses up no number: ids A, B, A give A 10 and B 11, and the next new id gets
    // 12. The MIME type of the first mention stays.
    for (const SubtitleResource& resource : mpSubtitleInfo->mAncillaryResources)
        if (resource.mId == id)
            return;
    SubtitleResource resource;
    resource.mId = id;
    resource.mMimeType = mimeType;
    resource.mStreamId = mResourceStreamId++;
    mpSubtitleInfo->mAncillaryResources.push_back(resource);
}

bool OmekFreeMxfWriterOp1aTimedText::ParseDci(const Kumu::XMLElement* pRoot)
{
    if (!pRoot || !mpSubtitleInfo) {
        Error("ParseDci", "!pRoot || !mpSubtitleInfo");
        return false;
    }
    const Kumu::XMLElement* id = pRoot->GetChildWithName("Id");
    // The document id may stand in either element; "Id" is tried first.
    if (!id)
        id = pRoot->GetChildWithName("SubtitleID");
    if (!id) {
        Error("ParseDci", "p_root->GetChildWithName( SubtitleID ) failed");
        return false;
    }
    const std::string body = Trimmed(id->GetBody());
    if (body.empty()) {
        Error("ParseDci", "p_id->GetBody() failed");
        return false;
    }
    const std::size_t urn = body.find(kUrnUuid);
    // Unlike a resource reference, the document id is not cut to 36 characters, so text trailing
    // after it goes into the UUID check too.
    const std::string documentId = urn == std::string::npos ? body : body.substr(urn + kUrnUuid.size());
    if (!IsUuid(documentId)) {
        ErrorWithText("ParseDci", "the subtitle id is no UUID:", documentId);
        return false;
    }
    mpSubtitleInfo->mResourceId = documentId;
    mpSubtitleInfo->mNamespaceUri = kDcstNamespace;

    Kumu::ElementList fonts;
    // Fonts are collected before images, so they take the lower stream numbers: two fonts and one
    // image get 10, 11 and 12.
    pRoot->GetDescendantsWithName("LoadFont", fonts);
    for (const Kumu::XMLElement* font : fonts) {
        std::string reference = Trimmed(font->GetBody());
        if (reference.empty()) {
            // A font may name its file in the element's body or in the URI attribute; the
            // attribute counts only when the body is blank.
            const char* uri = font->GetAttrWithName("URI");
            if (!uri) {
                Error("ParseDci", "GetAttrWithName( URI ) failed");
                return false;
            }
            reference = uri;
        }
        const std::string resourceId = DciResourceId(reference);
        if (!IsUuid(resourceId)) {
            ErrorWithText("ParseDci", "the font reference names no UUID:", reference);
            return false;
        }
        AddResource(resourceId, kMimeFont);
    }

    Kumu::ElementList images;
    pRoot->GetDescendantsWithName("Image", images);
    for (const Kumu::XMLElement* image : images) {
        const std::string reference = Trimmed(image->GetBody());
        // An image has no attribute to fall back on, so a blank body fails the whole document.
        if (reference.empty()) {
            Error("ParseDci", "GetBody() failed");
            return false;
        }
        const std::string resourceId = DciResourceId(reference);
        if (!IsUuid(resourceId)) {
            ErrorWithText("ParseDci", "the image reference names no UUID:", reference);
            return false;
        }
        AddResource(resourceId, kMimePng);
    }
    return true;
}

bool OmekFreeMxfWriterOp1aTimedText::ParseSmpte(const Kumu::XMLElement* pRoot)
{
    if (!pRoot || !mpSubtitleInfo) {
        Error("ParseSmpte", "!pRoot || !mpSubtitleInfo");
        return false;
    }
    // The head is required even though the resource id inside it is optional.
    const Kumu::XMLElement* head = pRoot->GetChildWithName("head");
    if (!head) {
        Error("ParseSmpte", "pRoot->GetChildWithName( head ) failed");
        return false;
    }
    if (const Kumu::XMLElement* id = head->GetChildWithName("TimedTextResourceID")) {
        const std::string body = Trimmed(id->GetBody());
        if (body.empty()) {
            Error("ParseSmpte", "p_id->GetBody() failed");
            return false;
        }
        // The text is checked as it stands, without looking for a "urn:uuid:" prefix as ParseDci
        // does.
        if (!IsUuid(body)) {
            ErrorWithText("ParseSmpte", "the timed-text resource id is no UUID:", body);
            return false;
        }
        mpSubtitleInfo->mResourceId = body;
    }
    const char* smpte = pRoot->GetAttrWithName("smpte");
    // A missing and an empty attribute are treated alike: both give the default name space.
    mpSubtitleInfo->mNamespaceUri = smpte && *smpte ? smpte : kSmpteTtNamespace;

    const Kumu::XMLElement* body = pRoot->GetChildWithName("body");
    if (!body) {
        Error("ParseSmpte", "pRoot->GetChildWithName( body ) failed");
        return false;
    }
    Kumu::ElementList element_list;
    body->GetDescendantsWithName("div", element_list);
    // At least one div is required at some depth below the body, though it need not name a
    // resource.
    if (element_list.empty()) {
        Error("ParseSmpte", "element_list.empty()");
        return false;
    }
    for (const Kumu::XMLElement* div : element_list) {
        const char* image = div->GetAttrWithName("backgroundImage");
        // A div yields at most one resource: with both attributes present the image wins and the
        // font is not read.
        const char* font = image ? nullptr : div->GetAttrWithName("font");
        const char* name = image ? image : font;
        if (!name)
            continue;
        // Equal texts give equal ids, so an image used by many divs is listed once. The attribute
        // is hashed untrimmed, so a caller who computes the id must start from exactly the same
        // text. The separate name spaces keep an image and a font of the same text apart.
        const std::string resourceId =
            CreateNameBasedUuid(image ? kUrlNamespace : kFontNamespace, name, std::strlen(name));
        if (resourceId.empty()) {
            Error("ParseSmpte", "CreateNameBasedUuid() failed");
            return false;
        }
        AddResource(resourceId, image ? kMimePng : kMimeFont);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The file

bool OmekFreeMxfWriterOp1aTimedText::OpenFile()
{
    if (!mpSubtitleInfo) {
        Error("OpenFile", "!mpSubtitleInfo");
        return false;
    }
    // GetName hands over an array that has to be freed here.
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        Error("OpenFile", "GetName() failed");
        return false;
    }
    if (!QemMxf::LoadFreeMxfDictionary()) {
        Error("OpenFile", "LoadFreeMxfDictionary() failed");
        return false;
    }
    // The file stays in this local pointer until everything has succeeded, so each early return
    // below destroys it and leaves mpMXFFile and mIsOpen as they were.
    std::unique_ptr<QemMxf::MxfFileOp1aTimedText> file(new (std::nothrow) QemMxf::MxfFileOp1aTimedText());
    if (!file) {
        Error("OpenFile", "!p_mxf_file");
        return false;
    }
    // Cleared first, so that another call of OpenFile does not list the numbers twice.
    mTimedTextInfo.mAncillaryResources.clear();
    for (const SubtitleResource& resource : mpSubtitleInfo->mAncillaryResources)
        mTimedTextInfo.mAncillaryResources.push_back(
            QemMxf::TimedTextResource{static_cast<mxflib::UInt32>(resource.mStreamId)});
    // The asset identifier from option assetid (32 hex digits); a malformed
    // one is logged by the reader of the option and left out.
    std::uint8_t assetId[16];
    // The bytes are uninitialised until the call returns true, so they are used only then.
    if (GetAssetIdFromClipOption(assetId))
        file->SetAssetId(assetId);
    // The file gets the address of a member, which must therefore stay in place for as long as the
    // file exists.
    file->SetTimedTextInfo(&mTimedTextInfo);
    file->SetFrameRate(mFrameRate);
    file->SetLegacyMode(mIsLegacy);
    if (!InitMxfFileVersionInfo(file.get())) {
        Error("OpenFile", "!InitMxfFileVersionInfo( mpMXFFile )");
        return false;
    }
    // File names are UTF-8 on this system; no code-page conversion.
    if (!file->Create(name.get())) {
        Error("OpenFile", "mpMXFFile->Create() failed");
        return false;
    }
    // The cast loses nothing once CreateHeader has accepted the count, since that limits it to
    // INT32_MAX.
    mpSubtitleInfo->mDuration = static_cast<std::int32_t>(mFramesToBeWritten);
    // A reference, so the assignments below change the file's own parameters.
    QemMxf::MxfParameterSet& parameters = file->ParameterSet();
    parameters.mDuration = mpSubtitleInfo->mDuration;
    parameters.mStartTimecode = mpSubtitleInfo->mStartFrame;
    const mxflib::Rational rate = parameters.mEditRate;
    constexpr int kClipWrapping = 2;

    std::unique_ptr<OmekMxfEssenceTypeTimedText> text(new (std::nothrow) OmekMxfEssenceTypeTimedText(this));
    if (!text) {
        Error("OpenFile", "new OmekMxfEssenceTypeTimedText() failed");
        return false;
    }
    text->SetSubtitleInfo(mpSubtitleInfo.get());
    if (!text->CreateEssenceSource(rate, kClipWrapping, nullptr, 0)) {
        Error("OpenFile", "p_essence_type_timed_text->CreateEssenceSource() failed");
        return false;
    }
    // Ownership is given up only after the essence source was created; until then a failure frees
    // the object here. The subtitle information is lent as a plain pointer and stays with this
    // writer.
    file->SetEssenceTypeTimedText(text.release());
    // A document without fonts or images gets no generic-stream essence type; otherwise a single
    // one serves all resources.
    if (!mpSubtitleInfo->mAncillaryResources.empty()) {
        std::unique_ptr<OmekMxfEssenceTypeGenericStream> generic(new (std::nothrow)
                                                                     OmekMxfEssenceTypeGenericStream(this));
        if (!generic) {
            Error("OpenFile", "new OmekMxfEssenceTypeGenericStream() failed");
            return false;
        }
        generic->SetSubtitleInfo(mpSubtitleInfo.get());
        if (!generic->CreateEssenceSource(rate, kClipWrapping, nullptr, 0)) {
            Error("OpenFile", "p_essence_type_generic_stream->CreateEssenceSource() failed");
            return false;
        }
        file->SetEssenceTypeGenericStream(generic.release());
    }
    // Comes last because the essence types and the duration have to be in place when the file is
    // prepared.
    if (!file->Prepare()) {
        Error("OpenFile", "p_mxf_file->Prepare() failed()");
        return false;
    }
    // Both members change together, and only on success; PutSubtitleResource checks both before it
    // writes.
    mpMXFFile = std::move(file);
    mIsOpen = true;
    return true;
}

const OmekFormatModule& OmekFreeMxfWriterOp1aTimedTextFormat()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the language makes this initialisation safe across threads.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "op1atimedtextfreemxf";
        m.typeKey = "OP1ATIMEDTEXTFREEMXF";
        m.create = OmekCreate<OmekFreeMxfWriterOp1aTimedText>;
        return m;
    }();
    return module;
}
