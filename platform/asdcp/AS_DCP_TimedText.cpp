// Timed-text (subtitle) and Dolby Atmos track files, and the subtitle
// document parser over Xerces-C.
#include "platform/asdcp/AS_DCP.h"

#include "platform/asdcp/TrackFile.h"
#include "platform/asdcp/XercesLibrary.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cstring>

namespace ASDCP {

using Track::Trace;

namespace TimedText {

namespace {

namespace xc = XERCES_CPP_NAMESPACE;
using Kumu::XercesGuardOutsideInput;
using Kumu::XercesLocalName;
using Kumu::XercesReady;
using Kumu::XercesText;

std::string Trim(const std::string& s)
{
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// A UUID as text, with or without "urn:uuid:" and dashes.
bool ParseUuid(std::string text, byte_t* out)
{
    text = Trim(text);
    if (text.compare(0, 9, "urn:uuid:") == 0)
        text = text.substr(9);
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    ui32_t n = 0;
    return text.size() == 32 && Kumu::hex2bin(text.c_str(), out, 16, &n) == 0 && n == 16;
}

// "HH:MM:SS:FF" (SMPTE, edit units) or "HH:MM:SS:TTT" / "HH:MM:SS.sss"
// (Interop, 1/250 s ticks or milliseconds) as edit units at `rate`.
bool ParseTime(const std::string& text, double rate, bool interop, double& units)
{
    int h = 0, m = 0, sec = 0, f = 0;
    char sep = 0;
    const std::string t = Trim(text);
    if (std::sscanf(t.c_str(), "%d:%d:%d%c%d", &h, &m, &sec, &sep, &f) != 5 || h < 0 || m < 0 || sec < 0 || f < 0)
        return false;
    double seconds = h * 3600.0 + m * 60.0 + sec;
    if (interop)
        seconds += sep == '.' ? f / 1000.0 : f / 250.0;
    units = seconds * rate + (interop ? 0 : f);
    return true;
}

}  // namespace

struct DCSubtitleParser::h__Parser {
    std::string document;
    TimedTextDescriptor tdesc;
    bool open = false;
};

DCSubtitleParser::DCSubtitleParser() : mParser(new h__Parser) {}
DCSubtitleParser::~DCSubtitleParser() = default;

Result_t DCSubtitleParser::OpenRead(const std::string& document)
{
    mParser->open = false;
    if (!XercesReady()) {
        Trace("DCSubtitleParser::OpenRead", "XML parser not available");
        return RESULT_INIT;
    }
    if (document.empty() || document.size() > (64u << 20)) {
        Trace("DCSubtitleParser::OpenRead", "empty or oversized document");
        return RESULT_PARAM;
    }
    TimedTextDescriptor tdesc;
    try {
        xc::XercesDOMParser parser;
        xc::SecurityManager security;
        XercesGuardOutsideInput(parser, security);
        xc::HandlerBase errors;
        parser.setErrorHandler(&errors);
        xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(document.data()), document.size(),
                                     "subtitle", false);
        parser.parse(source);
        const xc::DOMDocument* doc = parser.getDocument();
        const xc::DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
        if (!root) {
            Trace("DCSubtitleParser::OpenRead", "no document element");
            return RESULT_FORMAT;
        }
        const std::string kind = XercesLocalName(root);
        const bool interop = kind == "DCSubtitle";
        if (!interop && kind != "SubtitleReel") {
            Trace("DCSubtitleParser::OpenRead", "not a subtitle document: " + kind);
            return RESULT_FORMAT;
        }
        tdesc.NamespaceName = XercesText(root->getNamespaceURI());
        tdesc.EditRate = Rational(24, 1);
        bool hasId = false;
        double end = 0;
        // Walk the tree in document order.
        std::vector<const xc::DOMNode*> stack{root};
        while (!stack.empty()) {
            const xc::DOMNode* n = stack.back();
            stack.pop_back();
            if (n->getNodeType() != xc::DOMNode::ELEMENT_NODE)
                continue;
            const auto* e = static_cast<const xc::DOMElement*>(n);
            const std::string name = XercesLocalName(e);
            auto text = [e] { return XercesText(e->getTextContent()); };
            if ((interop && name == "SubtitleID") || (!interop && name == "Id" && e->getParentNode() == root)) {
                hasId = ParseUuid(text(), tdesc.AssetID);
            } else if (!interop && name == "EditRate") {
                int num = 0, den = 0;
                if (std::sscanf(text().c_str(), "%d %d", &num, &den) == 2 && num > 0 && den > 0)
                    tdesc.EditRate = Rational(num, den);
            } else if (name == "Subtitle") {
                XMLCh* attr = xc::XMLString::transcode("TimeOut");
                const std::string out = XercesText(e->getAttribute(attr));
                xc::XMLString::release(&attr);
                double units = 0;
                if (ParseTime(out, tdesc.EditRate.Quotient(), interop, units))
                    end = std::max(end, units);
            } else if (name == "Image" || name == "LoadFont") {
                TimedTextResourceDescriptor r;
                std::string ref = Trim(text());
                if (ref.empty()) {
                    XMLCh* attr = xc::XMLString::transcode("URI");
                    ref = XercesText(e->getAttribute(attr));
                    xc::XMLString::release(&attr);
                }
                if (ref.compare(0, 9, "urn:uuid:") == 0 && ParseUuid(ref, r.ResourceID)) {
                    r.Type = name == "Image" ? MT_PNG : MT_OPENTYPE;
                    const bool known = std::any_of(tdesc.ResourceList.begin(), tdesc.ResourceList.end(),
                                                   [&](const TimedTextResourceDescriptor& o) {
                                                       return std::memcmp(o.ResourceID, r.ResourceID, 16) == 0;
                                                   });
                    if (!known)
                        tdesc.ResourceList.push_back(r);
                }
            }
            std::vector<const xc::DOMNode*> children;
            for (const xc::DOMNode* c = n->getFirstChild(); c; c = c->getNextSibling())
                children.push_back(c);
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
        if (!hasId) {
            Trace("DCSubtitleParser::OpenRead", "the document has no asset id");
            return RESULT_FORMAT;
        }
        tdesc.ContainerDuration = static_cast<ui32_t>(std::min(end + 0.5, 4294967295.0));
    } catch (const xc::XMLException&) {
        Trace("DCSubtitleParser::OpenRead", "XML error");
        return RESULT_FORMAT;
    } catch (const xc::SAXParseException&) {
        Trace("DCSubtitleParser::OpenRead", "the document is not well-formed XML");
        return RESULT_FORMAT;
    } catch (const xc::DOMException&) {
        Trace("DCSubtitleParser::OpenRead", "XML error");
        return RESULT_FORMAT;
    } catch (...) {
        Trace("DCSubtitleParser::OpenRead", "XML parser failed");
        return RESULT_FORMAT;
    }
    mParser->tdesc = tdesc;
    mParser->document = document;
    mParser->open = true;
    return RESULT_OK;
}

Result_t DCSubtitleParser::FillTimedTextDescriptor(TimedTextDescriptor& tdesc) const
{
    if (!mParser->open) {
        Trace("DCSubtitleParser::FillTimedTextDescriptor", "no document");
        return RESULT_INIT;
    }
    tdesc = mParser->tdesc;
    return RESULT_OK;
}

Result_t DCSubtitleParser::ReadTimedTextResource(std::string& document) const
{
    if (!mParser->open) {
        Trace("DCSubtitleParser::ReadTimedTextResource", "no document");
        return RESULT_INIT;
    }
    document = mParser->document;
    return RESULT_OK;
}

struct MXFWriter::h__Writer {
    Track::Writer file;
    bool documentWritten = false;
};

MXFWriter::MXFWriter() : mWriter(new h__Writer) {}
MXFWriter::~MXFWriter() = default;

Result_t MXFWriter::OpenWrite(const std::string& filename, const WriterInfo& info, const TimedTextDescriptor& tdesc,
                              ui32_t headerSize)
{
    if (tdesc.EditRate.Numerator <= 0 || tdesc.EditRate.Denominator <= 0) {
        Trace("TimedText::MXFWriter::OpenWrite", "invalid edit rate");
        return RESULT_PARAM;
    }
    Track::EssenceInfo e;
    e.type = ESS_TIMED_TEXT;
    e.editRate = tdesc.EditRate;
    e.fixedDuration = tdesc.ContainerDuration;
    std::memcpy(e.resourceId, tdesc.AssetID, 16);
    e.namespaceName = tdesc.NamespaceName;
    e.encodingName = tdesc.EncodingName;
    mWriter->documentWritten = false;
    return mWriter->file.Open(filename, info, e, headerSize, nullptr);
}

Result_t MXFWriter::WriteTimedTextResource(const std::string& document, AESEncContext* enc, HMACContext* hmac)
{
    if (mWriter->documentWritten) {
        Trace("TimedText::MXFWriter::WriteTimedTextResource", "the document is already written");
        return RESULT_STATE;
    }
    if (document.empty() || document.size() > 0x7fffffffu) {
        Trace("TimedText::MXFWriter::WriteTimedTextResource", "empty or oversized document");
        return RESULT_PARAM;
    }
    const Result_t r = mWriter->file.Write(reinterpret_cast<const byte_t*>(document.data()),
                                           static_cast<ui32_t>(document.size()), 0, enc, hmac);
    if (ASDCP_SUCCESS(r))
        mWriter->documentWritten = true;
    return r;
}

Result_t MXFWriter::WriteAncillaryResource(const FrameBuffer& resource, const byte_t* resourceId, MIMEType_t type,
                                           AESEncContext* enc, HMACContext* hmac)
{
    if (!mWriter->documentWritten || !resourceId) {
        Trace("TimedText::MXFWriter::WriteAncillaryResource", "the document comes first; a resource needs an id");
        return RESULT_STATE;
    }
    const Result_t r = mWriter->file.Write(resource.RoData(), resource.Size(), 0, enc, hmac);
    if (ASDCP_SUCCESS(r)) {
        std::array<byte_t, 16> id;
        std::copy(resourceId, resourceId + 16, id.begin());
        mWriter->file.Essence().resources.emplace_back(id, static_cast<int>(type));
    }
    return r;
}

Result_t MXFWriter::Finalize() { return mWriter->file.Finalize(); }

struct MXFReader::h__Reader {
    Track::Reader file;
};

MXFReader::MXFReader() : mReader(new h__Reader) {}
MXFReader::~MXFReader() = default;

Result_t MXFReader::OpenRead(const std::string& filename)
{
    Track::Reader& f = mReader->file;
    const Result_t r = f.Open(filename);
    if (ASDCP_FAILURE(r))
        return r;
    if (f.essence.type != ESS_TIMED_TEXT || f.FrameCount() == 0) {
        Trace("TimedText::MXFReader::OpenRead", "not a timed-text track file: " + filename);
        f.Close();
        return RESULT_FORMAT;
    }
    return RESULT_OK;
}

Result_t MXFReader::Close()
{
    mReader->file.Close();
    return RESULT_OK;
}

Result_t MXFReader::FillTimedTextDescriptor(TimedTextDescriptor& tdesc) const
{
    const Track::Reader& f = mReader->file;
    if (!f.IsOpen()) {
        Trace("TimedText::MXFReader::FillTimedTextDescriptor", "not open");
        return RESULT_INIT;
    }
    tdesc = TimedTextDescriptor();
    tdesc.EditRate = f.essence.editRate;
    tdesc.ContainerDuration = f.essence.duration;
    std::memcpy(tdesc.AssetID, f.essence.resourceId, 16);
    tdesc.NamespaceName = f.essence.namespaceName;
    tdesc.EncodingName = f.essence.encodingName;
    for (const auto& r : f.essence.resources) {
        TimedTextResourceDescriptor d;
        std::copy(r.first.begin(), r.first.end(), d.ResourceID);
        d.Type = r.second == MT_PNG ? MT_PNG : r.second == MT_OPENTYPE ? MT_OPENTYPE : MT_BIN;
        tdesc.ResourceList.push_back(d);
    }
    return RESULT_OK;
}

Result_t MXFReader::FillWriterInfo(WriterInfo& info) const
{
    return mReader->file.FillWriterInfo(info, "TimedText::MXFReader::FillWriterInfo");
}

Result_t MXFReader::ReadTimedTextResource(std::string& document, AESDecContext* dec, HMACContext* hmac) const
{
    const Track::Reader& f = mReader->file;
    if (!f.IsOpen()) {
        Trace("TimedText::MXFReader::ReadTimedTextResource", "not open");
        return RESULT_INIT;
    }
    FrameBuffer fb;
    // The frame as stored; a decrypted one is never longer.
    Result_t r = fb.Capacity(std::max<ui32_t>(f.FrameLength(0), 1));
    if (ASDCP_SUCCESS(r))
        r = f.ReadFrame(0, fb, dec, hmac);
    if (ASDCP_FAILURE(r) && r != RESULT_HMACFAIL)
        return r;
    document.assign(reinterpret_cast<const char*>(fb.RoData()), fb.Size());
    return r;
}

Result_t MXFReader::ReadAncillaryResource(const byte_t* resourceId, FrameBuffer& frame, AESDecContext* dec,
                                          HMACContext* hmac) const
{
    const Track::Reader& f = mReader->file;
    if (!f.IsOpen() || !resourceId) {
        Trace("TimedText::MXFReader::ReadAncillaryResource", "not open or no id");
        return RESULT_INIT;
    }
    const auto& list = f.essence.resources;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (std::memcmp(list[i].first.data(), resourceId, 16) == 0)
            return f.ReadFrame(static_cast<ui32_t>(i + 1), frame, dec, hmac);
    }
    char hex[33];
    Trace("TimedText::MXFReader::ReadAncillaryResource",
          std::string("no resource ") + Kumu::bin2hex(resourceId, 16, hex, sizeof hex));
    return RESULT_RANGE;
}

}  // namespace TimedText

namespace ATMOS {

struct MXFWriter::h__Writer {
    Track::Writer file;
};

MXFWriter::MXFWriter() : mWriter(new h__Writer) {}
MXFWriter::~MXFWriter() = default;

Result_t MXFWriter::OpenWrite(const std::string& filename, const WriterInfo& info, const AtmosDescriptor& adesc,
                              ui32_t headerSize, const TimecodeInfo* timecode)
{
    Track::EssenceInfo e;
    e.type = ESS_DCDATA_DOLBY_ATMOS;
    e.editRate = adesc.EditRate;
    e.atmos = true;
    std::memcpy(e.dataEssenceCoding, adesc.DataEssenceCoding, 16);
    e.firstFrame = adesc.FirstFrame;
    e.maxChannelCount = adesc.MaxChannelCount;
    e.maxObjectCount = adesc.MaxObjectCount;
    std::memcpy(e.atmosId, adesc.AtmosID, 16);
    e.atmosVersion = adesc.AtmosVersion;
    return mWriter->file.Open(filename, info, e, headerSize, timecode);
}

Result_t MXFWriter::WriteFrame(const FrameBuffer& frame, AESEncContext* enc, HMACContext* hmac)
{
    return mWriter->file.Write(frame.RoData(), frame.Size(), frame.PlaintextOffset(), enc, hmac);
}

Result_t MXFWriter::Finalize() { return mWriter->file.Finalize(); }

struct MXFReader::h__Reader {
    Track::Reader file;
};

MXFReader::MXFReader() : mReader(new h__Reader) {}
MXFReader::~MXFReader() = default;

Result_t MXFReader::OpenRead(const std::string& filename)
{
    Track::Reader& f = mReader->file;
    const Result_t r = f.Open(filename);
    if (ASDCP_FAILURE(r))
        return r;
    if (f.essence.type != ESS_DCDATA_DOLBY_ATMOS) {
        Trace("ATMOS::MXFReader::OpenRead", "not an Atmos track file: " + filename);
        f.Close();
        return RESULT_FORMAT;
    }
    return RESULT_OK;
}

Result_t MXFReader::Close()
{
    mReader->file.Close();
    return RESULT_OK;
}

Result_t MXFReader::FillAtmosDescriptor(AtmosDescriptor& adesc) const
{
    const Track::Reader& f = mReader->file;
    if (!f.IsOpen()) {
        Trace("ATMOS::MXFReader::FillAtmosDescriptor", "not open");
        return RESULT_INIT;
    }
    adesc = AtmosDescriptor();
    adesc.EditRate = f.essence.editRate;
    adesc.ContainerDuration = f.essence.duration;
    std::memcpy(adesc.AssetID, f.info.AssetUUID, 16);
    std::memcpy(adesc.DataEssenceCoding, f.essence.dataEssenceCoding, 16);
    adesc.FirstFrame = f.essence.firstFrame;
    adesc.MaxChannelCount = static_cast<std::uint16_t>(f.essence.maxChannelCount);
    adesc.MaxObjectCount = static_cast<std::uint16_t>(f.essence.maxObjectCount);
    std::memcpy(adesc.AtmosID, f.essence.atmosId, 16);
    adesc.AtmosVersion = static_cast<std::uint8_t>(f.essence.atmosVersion);
    return RESULT_OK;
}

Result_t MXFReader::FillWriterInfo(WriterInfo& info) const
{
    return mReader->file.FillWriterInfo(info, "ATMOS::MXFReader::FillWriterInfo");
}

Result_t MXFReader::ReadTimecode(TimecodeInfo& tc) const
{
    return mReader->file.ReadTimecode(tc, "ATMOS::MXFReader::ReadTimecode");
}

Result_t MXFReader::ReadFrame(ui32_t frameNumber, FrameBuffer& frame, AESDecContext* dec, HMACContext* hmac) const
{
    return mReader->file.ReadFrame(frameNumber, frame, dec, hmac);
}

}  // namespace ATMOS

}  // namespace ASDCP
