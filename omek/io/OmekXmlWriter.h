// OmekXmlWriter: writes XML text into a caller's fixed buffer (the iXML
// chunk of broadcast-wave files). One byte always stays free for the
// terminating zero; the first character that does not fit clears mGood, and
// from then on every write does nothing. OmekXmlTag writes elements.
#pragma once

class OmekXmlWriter {
public:
    // Begins a document with the XML declaration (version 1.0, UTF-8) and a
    // line feed.
    void Start(char* pOut, int allocated);
    bool Append(const char* text);
    bool AppendChar(char c);
    // Content text: "&", "<" and ">" escaped.
    bool PutEscaped(char c);
    bool PutEscaped(const char* text);
    bool PutDecimal(unsigned value);
    // Zero-terminates without advancing.
    void Terminate();

    char* mpOut = nullptr;
    int mAllocated = 0;
    int mFilled = 0;
    bool mGood = false;
};

class OmekXmlTag {
public:
    OmekXmlTag(OmekXmlWriter* writer, const char* name) : pWriter(writer), pName(name) {}

    bool Open(const char* name);
    // "</name>" and a line feed.
    bool Close(const char* name);
    bool WriteInt(const char* name, int value);
    bool WriteRational(const char* name, int numerator, int denominator);
    // Closes pName and terminates the text.
    void End();

    OmekXmlWriter* pWriter;
    const char* pName;

private:
    bool PutSigned(int value);
};
