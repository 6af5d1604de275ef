// The XML side file of the AS-11 writer: the descriptive metadata of the
// finished file in the layout of the AS-11 UK DPP XML schema (Editorial,
// Technical with Video, Audio, Timecodes, AccessServices, Additional and
// ContactInformation), built as a Xerces-C DOM document and written by its
// LS serializer in pretty-print form. Every element is in the namespace of
// the root, so that the serializer declares it once, on the root.
#include "omek/mxfclip/OmekFreeMxfWriterAs11.h"

#include "omek/mxfclip/OmekMxfClipLog.h"
#include "platform/asdcp/XercesLibrary.h"
#include "platform/os/BufferedFile.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Turns the writer's metadata container and segmentation into an XML document and stores it next
// to the media file. The entry point at the end creates the DOM document and a short-lived builder
// object, which first sizes its text buffers from the container, then appends the sections in
// order, and finally serialises the tree to memory and writes it out. Text passes through one
// shared UTF-8 transcoder and two reused buffers, so tree building cannot start before the buffers
// are sized. A failure in building keeps the file from being written.
XERCES_CPP_NAMESPACE_USE

namespace {

constexpr const char* kBroker = "OmekFreeMxfWriterAs11";
// Target namespace of the UK DPP AS-11 (2012) XML schema.
constexpr const char* kAs11Namespace = "http://www.digitalproductionpartnership.co.uk/ns/as11/2012";

void XmlError(const char* method, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, 0, "%s%s::%s - %s", OMEK_FREEMXF_WRITER_AS11_SOURCE, kBroker, method,
                      condition);
}

// In these lists each entry is both the container key and the element name, and the list order is
// the order of the elements in the file. A property whose key is in none of them is not written by
// the list-driven fill.
const char* const kEditorial[] = {"SeriesTitle", "ProgrammeTitle", "EpisodeTitleNumber", "ProductionNumber",
                                  "Synopsis",    "Originator",     "CopyrightYear",      "OtherIdentifier",
                                  "OtherIdentifierType", "Genre",  "Distributor"};
const char* const kShim[] = {"ShimName", "ShimVersion"};
const char* const kVideo[] = {"VideoBitRate", "VideoCodec", "VideoCodecParameters", "PictureFormat", "AFD",
                              "PictureRatio", "ThreeD", "ThreeDType", "ProductPlacement", "FPAPass",
                              "FPAManufacturer", "FPAVersion", "VideoComments"};
const char* const kAudio[] = {"AudioSamplingFrequency", "AudioBitDepth", "AudioCodecParameters",
                              "AudioTrackLayout", "PrimaryAudioLanguage", "SecondaryAudioLanguage",
                              "TertiaryAudioLanguage", "AudioLoudnessStandard", "AudioComments"};
// A list of one, so that the part total goes through the same fill function. The programme
// duration is missing here because it has to be turned into a timecode first.
const char* const kTotalParts[] = {"TotalNumberOfParts"};
const char* const kAccessServices[] = {"AudioDescriptionPresent", "AudioDescriptionType", "ClosedCaptionsPresent",
                                       "ClosedCaptionsType", "ClosedCaptionsLanguage", "OpenCaptionsPresent",
                                       "OpenCaptionsType", "OpenCaptionsLanguage", "SigningPresent",
                                       "SignLanguage"};
const char* const kAdditional[] = {"CompletionDate", "TextlessElementExist", "ProgrammeHasText",
                                   "ProgrammeTextLanguage", "AssociatedMediaFilename", "MediaChecksumType",
                                   "MediaChecksumValue"};
const char* const kContact[] = {"ContactEmail", "ContactTelephoneNumber"};

} // namespace

// One side file being built: the DOM tree of the writer's metadata and the
// UTF-8 transcoder with its text buffers.
class As11XmlDocument {
public:
    // Keeps just a reference, so the writer has to outlive this object.
    explicit As11XmlDocument(OmekFreeMxfWriterAs11& writer) : mWriter(writer) {}
    // The transcoder is created on first use, so this may delete a null pointer, which does
    // nothing.
    ~As11XmlDocument() { delete mpXmlTranscoder; }

    bool BuildDomDocumentTree(DOMDocument* pDomDocument);
    bool WriteToXmlFile(DOMDocument* pDomDocument);

private:
    // Takes the count from the array type, so a list can grow or shrink without a separate number
    // to keep in step.
    template <std::size_t N>
    bool DomTreeFillChildElements(DOMDocument* doc, DOMElement* parent, const char* const (&keys)[N])
    {
        return DomTreeFillChildElements(doc, parent, keys, N);
    }
    bool DomTreeFillChildElements(DOMDocument* doc, DOMElement* parent, const char* const* keys, std::size_t count);
    bool DomTreeFillTimecodes(DOMDocument* doc, DOMElement* parent);
    bool DomTreeAppendChildElement(DOMDocument* doc, DOMElement* parent, const std::string& name,
                                   const std::string& value);
    // An element without text appended to parent; null on failure.
    DOMElement* AppendElement(DOMDocument* doc, DOMElement* parent, const char* name);
    bool TranscodeUtf8ToXmlCh(const std::string& in, XMLCh* pResult, int maxResultSize);
    std::string TimecodeText(std::int64_t frame, double rate, bool dropFrame);

    OmekFreeMxfWriterAs11& mWriter;
    // Size of the three buffers below in elements, including the terminating NUL. It stays 0 until
    // BuildDomDocumentTree sets it, and transcoding fails until then.
    int mMaxXMLChStrSize = 0;
    // Element names and text values have separate buffers because a value is transcoded first and
    // must survive the transcoding of its element's name.
    std::vector<XMLCh> mKey;
    std::vector<XMLCh> mValue;
    // The transcoder stores here how many source bytes each output character used. Nothing reads
    // it, but the call needs one entry for each character it may produce.
    std::vector<unsigned char> mpXmlByteUsage;
    XMLTranscoder* mpXmlTranscoder = nullptr;
};

// Converts the whole of in to a NUL-terminated XMLCh string, or fails. Empty input gives an empty
// string and succeeds.
bool As11XmlDocument::TranscodeUtf8ToXmlCh(const std::string& in, XMLCh* pResult, int maxResultSize)
{
    if (!mpXmlTranscoder) {
        XMLTransService::Codes code = XMLTransService::Ok;
        mpXmlTranscoder = XMLPlatformUtils::fgTransService->makeNewTranscoderFor("UTF-8", code, 16384);
        if (!mpXmlTranscoder || code != XMLTransService::Ok) {
            XmlError("TranscodeUtf8ToXmlCh", "Failed to initialize mpXmlTranscoder");
            return false;
        }
    }
    // UTF-8 never yields more XMLCh units than it has bytes: one to three bytes give one unit,
    // four bytes give two. An input shorter than the buffer therefore fits with its NUL, and a 200
    // byte text needs at most 201 elements.
    if (!pResult || mpXmlByteUsage.empty() || maxResultSize < 0 ||
        in.size() >= static_cast<std::size_t>(maxResultSize)) {
        XmlError("TranscodeUtf8ToXmlCh", "!pResult || !mpXmlByteUsage || maxResultSize < 0");
        return false;
    }
    std::size_t done = 0;
    std::size_t filled = 0;
    // One call may convert just a part of the input, so the loop goes on from the bytes already
    // consumed.
    while (done < in.size()) {
        XMLSize_t eaten = 0;
        const XMLSize_t made = mpXmlTranscoder->transcodeFrom(
            reinterpret_cast<const XMLByte*>(in.data()) + done, in.size() - done, pResult + filled,
            static_cast<XMLSize_t>(maxResultSize - 1) - filled, eaten, mpXmlByteUsage.data());
        // An incomplete sequence at the end of the input consumes nothing. Without this exit the
        // loop would not end; the check after it reports the rest as an error.
        if (eaten == 0)
            break;
        done += eaten;
        filled += made;
    }
    if (done < in.size()) {
        XmlError("TranscodeUtf8ToXmlCh", "transcodeFrom() failed");
        return false;
    }
    pResult[filled] = 0;
    return true;
}

// The name goes through the shared key buffer, which the next call overwrites; the element keeps
// its own copy. The root must already exist, since the namespace is read from it.
DOMElement* As11XmlDocument::AppendElement(DOMDocument* doc, DOMElement* parent, const char* name)
{
    if (!TranscodeUtf8ToXmlCh(name, mKey.data(), mMaxXMLChStrSize))
        return nullptr;
    DOMElement* element = doc->createElementNS(doc->getDocumentElement()->getNamespaceURI(), mKey.data());
    if (!element) {
        GlobalOmekLog.Logf(OmekLogError, 0, "%s%s::BuildDomDocumentTree - pDomDocument->createElement( %s ) failed",
                          OMEK_FREEMXF_WRITER_AS11_SOURCE, kBroker, name);
        return nullptr;
    }
    if (!parent->appendChild(element)) {
        XmlError("DomTreeAppendChildElement", "pParent->appendChild( p_child ) failed");
        // An element that could not be attached would otherwise stay allocated until the document
        // itself is released.
        element->release();
        return nullptr;
    }
    return element;
}

bool As11XmlDocument::DomTreeAppendChildElement(DOMDocument* doc, DOMElement* parent, const std::string& name,
                                                const std::string& value)
{
    // The value first: a value that cannot be had leaves no element.
    if (!TranscodeUtf8ToXmlCh(value, mValue.data(), mMaxXMLChStrSize))
        return false;
    DOMElement* child = AppendElement(doc, parent, name.c_str());
    if (!child)
        return false;
    DOMText* text = doc->createTextNode(mValue.data());
    if (!text || !child->appendChild(text)) {
        XmlError("DomTreeAppendChildElement", text ? "p_child->appendChild( p_text_node ) failed"
                                                   : "createTextNode( pTagValue ) failed");
        if (text)
            text->release();
        // Xerces refuses to release a node that still has a parent, so the element is detached
        // first. No empty element is left behind when its text could not be added.
        parent->removeChild(child);
        child->release();
        return false;
    }
    return true;
}

// Copies the listed properties that have a value. An absent or empty one is skipped and does not
// count as a failure; one that cannot be added makes the result false, but the remaining keys are
// still tried.
bool As11XmlDocument::DomTreeFillChildElements(DOMDocument* doc, DOMElement* parent, const char* const* keys,
                                               std::size_t count)
{
    const OmekPropertyContainer& container = mWriter.mDescriptiveMetadataContainer;
    bool ok = true;
    for (std::size_t i = 0; i < count; ++i) {
        int index = -1;
        std::string value;
        if (!container.Find(keys[i], &index) || !container.GetProperty(index, value) || value.empty())
            continue;
        if (!DomTreeAppendChildElement(doc, parent, keys[i], value))
            ok = false;
    }
    return ok;
}

std::string As11XmlDocument::TimecodeText(std::int64_t frame, double rate, bool dropFrame)
{
    // Exactly the smallest buffer that PositionToTcString accepts.
    char text[12];
    if (!OmekFreeMxfWriterAs11::PositionToTcString(text, sizeof text, frame, rate, dropFrame)) {
        XmlError("DomTreeFillTimecodes", "PositionToTcString() failed");
        return std::string();
    }
    return text;
}

// Writes the positions from the writer's members, not from the container's frame numbers, because
// each position has to be moved by the start frame. With a start of 90000 at 25 frames per second,
// an ident clock at 750 becomes frame 90750 and is written as 01:00:30:00.
bool As11XmlDocument::DomTreeFillTimecodes(DOMDocument* doc, DOMElement* timecodes)
{
    const double rate = mWriter.mFrameRate;
    std::int64_t start = 0;
    bool drop = false;
    // Gives frame 0 without drop-frame when the clip has no usable first timecode, so the
    // positions then count from 00:00:00:00.
    mWriter.StartFrame(&start, &drop);
    bool ok = DomTreeAppendChildElement(doc, timecodes, "LineUpStart",
                                        TimecodeText(start + mWriter.mLineUpPosition, rate, drop));
    // The call stands before "&& ok" so that it runs even after an earlier failure; the same order
    // is used for the later steps.
    ok = DomTreeAppendChildElement(doc, timecodes, "IdentClockStart",
                                   TimecodeText(start + mWriter.mIdentClockPosition, rate, drop)) &&
         ok;
    DOMElement* parts = AppendElement(doc, timecodes, "Parts");
    if (!parts)
        return false;
    int number = 0;
    for (const QemCore::MarkerRange& segment : mWriter.mSegmentationMarkers) {
        // Non-programme segments get no Part element and do not use up a number.
        if (segment.type != QemCore::MarkerRange::Prg)
            continue;
        // A part start beyond the int range has no timecode, so the whole section fails here
        // before the Part element is created.
        if (start + segment.start > INT_MAX || segment.count > INT_MAX) {
            XmlError("DomTreeFillTimecodes", "start_position + mSegmentationMarkers[i].GetPosition() > INT_MAX || "
                                             "mSegmentationMarkers[i].GetDuration() > INT_MAX");
            return false;
        }
        DOMElement* part = AppendElement(doc, parts, "Part");
        if (!part)
            return false;
        ok = DomTreeAppendChildElement(doc, part, "PartNumber", std::to_string(++number)) && ok;
        // The total equals the highest PartNumber, since normalisation counted the same Prg
        // segments that this loop visits.
        ok = DomTreeAppendChildElement(doc, part, "PartTotal", std::to_string(mWriter.mProgrammePartCount)) && ok;
        // The start of a part is moved by the start frame, but its duration is a plain length.
        // With a start of 90000 at 25 frames per second, Prg (3000, 1500) gives PartSOM
        // 01:02:00:00 and PartDuration 00:01:00:00.
        ok = DomTreeAppendChildElement(doc, part, "PartSOM", TimecodeText(start + segment.start, rate, drop)) && ok;
        ok = DomTreeAppendChildElement(doc, part, "PartDuration", TimecodeText(segment.count, rate, drop)) && ok;
    }
    ok = DomTreeFillChildElements(doc, timecodes, kTotalParts) && ok;
    const OmekPropertyContainer& container = mWriter.mDescriptiveMetadataContainer;
    int index = -1;
    std::int64_t duration = 0;
    // Read back as a number because the element shows a timecode, not the frame count stored in
    // the container. Without the property the element is left out.
    if (container.Find("TotalProgrammeDuration", &index) && container.GetProperty(index, &duration))
        ok = DomTreeAppendChildElement(doc, timecodes, "TotalProgrammeDuration", TimecodeText(duration, rate, drop)) &&
             ok;
    return ok;
}

// Sizes the buffers, creates the section elements and fills them. Children are appended at the end
// of their parent, so the order of the calls fixes the order in the file.
bool As11XmlDocument::BuildDomDocumentTree(DOMDocument* pDomDocument)
{
    DOMElement* root = pDomDocument->getDocumentElement();
    if (!root) {
        XmlError("BuildDomDocumentTree", "pDomDocument->getDocumentElement() failed");
        return false;
    }
    // The minimum of 32 covers the fixed names and generated texts that are not in the container,
    // such as "ContactInformation", timecodes and part numbers.
    std::size_t longest = 32;
    const OmekPropertyContainer& container = mWriter.mDescriptiveMetadataContainer;
    for (int i = 0; i < container.GetCount(); ++i) {
        std::string key, value;
        container.GetPropertyName(key, i);
        container.GetProperty(i, value);
        // Sizes are in UTF-8 bytes, which is enough because a byte never gives more than one
        // XMLCh. One long synopsis thus sets the size for all texts.
        longest = std::max({longest, key.size(), value.size()});
    }
    // The size is kept as an int and gets one more element for the NUL, so a length of INT_MAX
    // would overflow below.
    if (longest >= static_cast<std::size_t>(INT_MAX)) {
        XmlError("BuildDomDocumentTree", "new XMLCh *[ mMaxXMLChStrSize ] failed");
        return false;
    }
    mMaxXMLChStrSize = static_cast<int>(longest) + 1;
    try {
        // All three get the same size, because the transcoder may fill the byte counts for as many
        // characters as the output buffer takes.
        mKey.assign(static_cast<std::size_t>(mMaxXMLChStrSize), 0);
        mValue.assign(static_cast<std::size_t>(mMaxXMLChStrSize), 0);
        mpXmlByteUsage.assign(static_cast<std::size_t>(mMaxXMLChStrSize), 0);
    } catch (const std::bad_alloc&) {
        XmlError("BuildDomDocumentTree", "new XMLCh *[ mMaxXMLChStrSize ] failed");
        return false;
    }

    DOMElement* editorial = AppendElement(pDomDocument, root, "Editorial");
    if (!editorial)
        return false;
    DOMElement* technical = AppendElement(pDomDocument, root, "Technical");
    if (!technical)
        return false;
    bool ok = DomTreeFillChildElements(pDomDocument, editorial, kEditorial);
    // The shim entries are direct children of Technical and come before Video, so they have to be
    // added before the section elements below.
    ok = DomTreeFillChildElements(pDomDocument, technical, kShim) && ok;
    // The six sections are created whether or not they will have content; one without any matching
    // property stays in the file as an empty element.
    DOMElement* video = AppendElement(pDomDocument, technical, "Video");
    DOMElement* audio = AppendElement(pDomDocument, technical, "Audio");
    DOMElement* timecodes = AppendElement(pDomDocument, technical, "Timecodes");
    DOMElement* access = AppendElement(pDomDocument, technical, "AccessServices");
    DOMElement* additional = AppendElement(pDomDocument, technical, "Additional");
    DOMElement* contact = AppendElement(pDomDocument, technical, "ContactInformation");
    if (!video || !audio || !timecodes || !access || !additional || !contact)
        return false;
    // A section that fails does not stop the others, so the log shows the problems of all of them,
    // but the false result still prevents the file from being written.
    ok = DomTreeFillChildElements(pDomDocument, video, kVideo) && ok;
    ok = DomTreeFillChildElements(pDomDocument, audio, kAudio) && ok;
    ok = DomTreeFillTimecodes(pDomDocument, timecodes) && ok;
    ok = DomTreeFillChildElements(pDomDocument, access, kAccessServices) && ok;
    ok = DomTreeFillChildElements(pDomDocument, additional, kAdditional) && ok;
    ok = DomTreeFillChildElements(pDomDocument, contact, kContact) && ok;
    mKey.clear();
    return ok;
}

bool As11XmlDocument::WriteToXmlFile(DOMDocument* pDomDocument)
{
    // The array belongs to the caller and is freed by the unique_ptr on every return.
    std::unique_ptr<char[]> name(mWriter.GetName(0));
    if (!name) {
        XmlError("WriteToXmlFile", "GetName() failed");
        return false;
    }
    const std::string fileName = OmekFreeMxfWriterAs11::XmlSideFileName(name.get());
    // The registry takes XMLCh text, so the feature name is spelled out as a constant array and
    // needs no transcoding or release.
    static const XMLCh kLs[] = {u'L', u'S', 0};
    DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(kLs);
    if (!implementation) {
        XmlError("WriteToXmlFile", "DOMImplementationRegistry::getDOMImplementation() failed");
        return false;
    }
    // The cast relies on the registry having been asked for an implementation with the load and
    // save feature.
    auto* ls = static_cast<DOMImplementationLS*>(implementation);
    DOMLSSerializer* serializer = ls->createLSSerializer();
    DOMLSOutput* output = ls->createLSOutput();
    // One of the two may exist when the other could not be created, so each is released on its
    // own.
    if (!serializer || !output) {
        XmlError("WriteToXmlFile", "((DOMImplementationLS*)p_implement)->createDOMWriter() failed");
        if (serializer)
            serializer->release();
        if (output)
            output->release();
        return false;
    }
    DOMConfiguration* configuration = serializer->getDomConfig();
    // Asked first because setting a parameter that the serialiser does not support throws a
    // DOMException.
    if (configuration->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
        configuration->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    // The document is serialised into memory and written under its UTF-8
    // name through the media I/O layer (no code-page conversion of the
    // name); a refused write or close fails it.
    MemBufFormatTarget target;
    // The output only points to the target, which therefore has to live until the write is done.
    // No encoding is set, so the serialiser falls back to UTF-8.
    output->setByteStream(&target);
    bool ok = serializer->write(pDomDocument, output);
    // Both objects are released whether or not the write succeeded. The serialised bytes are held
    // by the target and stay valid for the file write below.
    output->release();
    serializer->release();
    std::string failure;
    // The file is written only from a completely serialised document, so a serialiser failure does
    // not touch the disk. Zero means success here.
    if (ok)
        ok = qemos::WriteWholeFile(fileName, target.getRawBuffer(), static_cast<std::size_t>(target.getLen()),
                                   &failure) == 0;
    if (!ok) {
        // Covers both kinds of failure. The text in failure is empty when the serialiser failed,
        // and the message then shows just the file name.
        GlobalOmekLog.Logf(OmekLogError, 0, "%s%s::WriteToXmlFile - new LocalFileFormatTarget( file_name.c_str() ) "
                          "failed (%s%s%s)",
                          OMEK_FREEMXF_WRITER_AS11_SOURCE, kBroker, fileName.c_str(), failure.empty() ? "" : ": ",
                          failure.c_str());
        return false;
    }
    return true;
}

// Creates the document, has it filled and written, and frees it on every path. Errors are logged
// and reported as false, including the XML and DOM exceptions caught here.
bool OmekFreeMxfWriterAs11::WriteDescriptiveMetadataXmlFile()
{
    // The flag guards against a side file made from a container that was not filled.
    if (!mMetadataInitialized) {
        XmlError("WriteDescriptiveMetadataXmlFile", "metadata not initialized. Will not write xml file.");
        return false;
    }
    // The XML library is the process's, shared with the readers of XML
    // documents on other threads: it is initialised once and never
    // terminated here.
    if (!Kumu::XercesReady()) {
        XmlError("WriteDescriptiveMetadataXmlFile", "XMLPlatformUtils::Initialize() failed");
        return false;
    }
    bool ok = false;
    {
        As11XmlDocument document(*this);
        // Declared outside the try block so that the release after the handlers also reaches a
        // document whose building threw.
        DOMDocument* dom = nullptr;
        try {
            static const XMLCh kCore[] = {u'c', u'o', u'r', u'e', 0};
            DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(kCore);
            if (!implementation) {
                XmlError("WriteDescriptiveMetadataXmlFile", "DOMImplementationRegistry::getDOMImplementation() failed");
            } else {
                // Both strings are allocated by Xerces and have to be given back through
                // XMLString::release. The document keeps its own copies, so this can happen
                // directly after its creation.
                XMLCh* ns = XMLString::transcode(kAs11Namespace);
                XMLCh* root = XMLString::transcode("Programme");
                // The root gets the namespace here, and AppendElement takes it from there for
                // every child. The null argument means no document type.
                dom = implementation->createDocument(ns, root, nullptr);
                XMLString::release(&ns);
                XMLString::release(&root);
                if (!dom) {
                    XmlError("WriteDescriptiveMetadataXmlFile", "p_DOMImplementation->createDocument() failed");
                } else {
                    dom->setXmlStandalone(true);
                    // Writing starts only when the whole tree was built without a failure.
                    ok = document.BuildDomDocumentTree(dom) && document.WriteToXmlFile(dom);
                }
            }
        } catch (const XMLException& e) {
            XmlError("WriteDescriptiveMetadataXmlFile", "XMLException");
            GlobalOmekLog.Logf(OmekLogTrace, 0, "%s", Kumu::XercesText(e.getMessage()).c_str());
            ok = false;
        } catch (const DOMException& e) {
            XmlError("WriteDescriptiveMetadataXmlFile", "DOMException");
            GlobalOmekLog.Logf(OmekLogTrace, e.code, "%s", Kumu::XercesText(e.getMessage()).c_str());
            ok = false;
        }
        // Releasing the document also frees the nodes it owns, so the elements need no release of
        // their own.
        if (dom)
            dom->release();
    }
    return ok;
}
