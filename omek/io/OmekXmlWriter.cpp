/*
 * Writes XML into a fixed buffer, with text, escapes and digits all passing through AppendChar,
 * which holds the limit. Start must run before any tag writes, since it sets the buffer and the
 * good flag. Tags share their writer's state, so one failed character stops the elements that
 * follow.
 */
#include "omek/io/OmekXmlWriter.h"

void OmekXmlWriter::Start(char* pOut, int allocated)
{
    mpOut = pOut;
    mAllocated = allocated;
    mFilled = 0;
    mGood = pOut && allocated > 0;
    if (mGood)
        pOut[0] = 0;
    Append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    Terminate();
}

bool OmekXmlWriter::AppendChar(char c)
{
    if (!mGood)
        return false;
    // Keeps the last byte for the terminating zero: with 4 bytes allocated, three characters fit
    // and the fourth clears mGood.
    if (mFilled + 1 >= mAllocated) {
        mGood = false;
        return false;
    }
    mpOut[mFilled++] = c;
    return true;
}

bool OmekXmlWriter::Append(const char* text)
{
    if (!text)
        return mGood;
    for (const char* p = text; *p && mGood; ++p)
        AppendChar(*p);
    return mGood;
}

bool OmekXmlWriter::PutEscaped(char c)
{
    switch (c) {
    case '&': return Append("&amp;");
    case '<': return Append("&lt;");
    case '>': return Append("&gt;");
    default: return AppendChar(c);
    }
}

bool OmekXmlWriter::PutEscaped(const char* text)
{
    if (!text)
        return mGood;
    for (const char* p = text; *p; ++p)
        if (!PutEscaped(*p))
            return false;
    return mGood;
}

bool OmekXmlWriter::PutDecimal(unsigned value)
{
    char digits[16];
    int n = 0;
    // Digits come out lowest first, 205 as 5, 0, 2, and are written in reverse. Testing at the end
    // of the loop lets zero produce one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n > 0)
        if (!AppendChar(digits[--n]))
            return false;
    return mGood;
}

void OmekXmlWriter::Terminate()
{
    if (mpOut && mFilled < mAllocated)
        mpOut[mFilled] = 0;
    else
        mGood = false;
}

bool OmekXmlTag::Open(const char* name)
{
    return pWriter->AppendChar('<') && pWriter->Append(name) && pWriter->AppendChar('>');
}

bool OmekXmlTag::Close(const char* name)
{
    return pWriter->Append("</") && pWriter->Append(name) && pWriter->AppendChar('>') && pWriter->AppendChar('\n');
}

bool OmekXmlTag::PutSigned(int value)
{
    if (value < 0) {
        if (!pWriter->AppendChar('-'))
            return false;
        // Negated as unsigned because the lowest int has no positive int counterpart; this way it
        // still yields its magnitude, 2147483648.
        return pWriter->PutDecimal(0u - static_cast<unsigned>(value));
    }
    return pWriter->PutDecimal(static_cast<unsigned>(value));
}

bool OmekXmlTag::WriteInt(const char* name, int value)
{
    return Open(name) && PutSigned(value) && Close(name);
}

bool OmekXmlTag::WriteRational(const char* name, int numerator, int denominator)
{
    return Open(name) && PutSigned(numerator) && pWriter->AppendChar('/') && PutSigned(denominator) && Close(name);
}

void OmekXmlTag::End()
{
    if (pWriter->Append("</") && pWriter->Append(pName) && pWriter->AppendChar('>'))
        pWriter->AppendChar('\n');
    // Runs even after a failed write, so text cut short in a usable buffer still ends in a zero;
    // mGood stays false to tell the caller.
    pWriter->Terminate();
}
