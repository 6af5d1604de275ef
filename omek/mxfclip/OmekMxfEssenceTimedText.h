// The essence of timed-text MXF files: the timed-text document (a subtitle
// document, clip wrapped, described by a TimedTextDescriptor with one
// TimeTextResourceSubDescriptor per ancillary resource) and the generic
// streams that carry the ancillary resources (fonts, images), one source
// per resource under the resource's stream id. Both types read the track's
// SubtitleInfo, which the timed-text writer owns and sets before the file
// is prepared.
#pragma once

#include "omek/mxfclip/OmekMxfEssenceType.h"

#include <cstdint>
#include <string>

class SubtitleInfo;

// The 16 bytes of a UUID text: 32 hexadecimal digits, dashes anywhere
// skipped, an optional "urn:uuid:" prefix. False for any other text.
bool TimedTextUuidBytes(const std::string& text, std::uint8_t (&out)[16]);

class EssenceSourceTimedText : public QemMxf::MxfEssenceSource {
public:
    explicit EssenceSourceTimedText(mxflib::Rational editRate);
};

class EssenceSourceGenericStream : public QemMxf::MxfEssenceSource {
public:
    explicit EssenceSourceGenericStream(mxflib::Rational editRate);
};

class OmekMxfEssenceTypeTimedText : public OmekMxfEssenceType {
public:
    explicit OmekMxfEssenceTypeTimedText(OmekIo* clip);

    // One source for the document and the descriptor of the track.
    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override;
    // The TimedTextDescriptor of the SubtitleInfo: sample rate of the
    // clip, duration, resource ID, encoding, namespace and the resources'
    // sub-descriptors in list order. Empty (logged) without SubtitleInfo or
    // clip, or when an ID is no UUID.
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;
    // The end of the document: it spans the track's whole duration, so the
    // source stands at the duration's end (the track's length when the
    // file is finished).
    void SetEndOfData(bool value) override;

    void SetSubtitleInfo(const SubtitleInfo* info) { mpSubtitleInfo = info; }
    const SubtitleInfo* GetSubtitleInfo() const { return mpSubtitleInfo; }

private:
    const SubtitleInfo* mpSubtitleInfo = nullptr;  // not owned
};

class OmekMxfEssenceTypeGenericStream : public OmekMxfEssenceType {
public:
    explicit OmekMxfEssenceTypeGenericStream(OmekIo* clip);

    // One source per ancillary resource, in list order, each with the
    // resource's stream id; none for an empty list. False (logged) without
    // SubtitleInfo.
    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override;
    // No descriptor of its own: always empty.
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8*, mxflib::Int32) override
    {
        return mxflib::MDObjectPtr();
    }

    void SetSubtitleInfo(const SubtitleInfo* info) { mpSubtitleInfo = info; }

private:
    const SubtitleInfo* mpSubtitleInfo = nullptr;  // not owned
};
