/*
 * Turns saved bytes into an XML document and curve points into text and back, without trusting the
 * input. A document passes through gates in a fixed order: envelope header, UTF-8 check, plain XML
 * check, and only then JUCE's parser. Each gate relies on the one before it, and a failure at any
 * of them gives an empty result. The curve functions work apart from this: one writes a compact
 * list, the other reads it back leniently, dropping bad pieces instead of rejecting the whole
 * text.
 */
#include "state/StateConversion.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>

namespace
{
// Strict UTF-8 up to the first zero byte or the end: every sequence complete,
// continuation bytes of the form 10xxxxxx, no overlong forms, no surrogates,
// nothing above U+10FFFF. (JUCE's own check lets broken continuation bytes
// through, and its parser then steps past the end of the text.)
bool isStrictUtf8 (const unsigned char* text, int numBytes) noexcept
{
    for (int i = 0; i < numBytes;)
    {
        const unsigned int lead = text[i];
        if (lead == 0)
            return true;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        unsigned int smallest = 0;
        // 0x80 to 0xc1 can't lead: they are continuation bytes or could only start overlong forms.
        // Leads above 0xf4 would pass U+10FFFF. `smallest` is the first code point that really
        // needs this many bytes.
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1, smallest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, smallest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, smallest = 0x10000;
        else
            return false;

        // The sequence's last byte is at i + extra, so this test must come before the loop below
        // reads it.
        if (i + extra >= numBytes)
            return false;

        // The mask keeps the lead's payload bits: 0x1f, 0x0f or 0x07 for one, two or three extra
        // bytes. For e2 82 ac the value goes 0x2, 0x82, 0x20ac.
        unsigned int codePoint = lead & (0x3fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned int next = text[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }

        // Some leads still allow bad values: e0 80 80 gives 0, below 0x800; ed a0 80 gives the
        // surrogate 0xd800; f4 90 80 80 gives 0x110000.
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// A small well-formedness check of the document before JUCE parses it, for
// the plain XML the plug-in writes: an optional declaration, then one
// element with attributes and child elements, tags matched, at most
// maxDepth deep, entities only of the standard or numeric kinds, no
// comments, CDATA, processing instructions or doctype. (JUCE's parser can
// loop without end on some malformed text, which would hang the host that
// loads the project.)
class PlainXmlCheck
{
public:
    // Stops at the first zero byte, as the UTF-8 check does, so both judge the same stretch of
    // text.
    PlainXmlCheck (const char* textToCheck, int numBytes) noexcept
        : text (textToCheck), end (numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            if (text[i] == 0)
            {
                end = i;
                break;
            }
    }

    // Alternates between text and tags until the end. It moves pos and depth as it goes, so one
    // object serves for one call.
    bool isPlain() noexcept
    {
        skipWhitespace();
        if (startsWith ("<?xml") && ! skipDeclaration())
            return false;

        bool sawRoot = false;
        for (;;)
        {
            if (! skipText (depth > 0))
                return false;
            if (pos >= end)
                return sawRoot && depth == 0;
            if (depth == 0 && sawRoot)
                return false; // a second root element

            // Anything else after '<' is taken for a start tag, whose name can't begin with '!' or
            // '?'; that is what turns away comments, CDATA, doctypes and processing instructions.
            const bool endTag = pos + 1 < end && text[pos + 1] == '/';
            if (! (endTag ? readEndTag() : readStartTag()))
                return false;
            sawRoot = true;
        }
    }

private:
    static constexpr int maxDepth = 32;

    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isNameStart (char c) noexcept
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    }
    static bool isNameChar (char c) noexcept
    {
        return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    bool startsWith (const char* prefix) const noexcept
    {
        const auto length = static_cast<int> (std::strlen (prefix));
        return end - pos >= length && std::memcmp (text + pos, prefix, static_cast<size_t> (length)) == 0;
    }

    void skipWhitespace() noexcept
    {
        while (pos < end && isSpace (text[pos]))
            ++pos;
    }

    bool skipDeclaration() noexcept
    {
        // Starts after "<?xml". The contents aren't examined, but a '<' before "?>" means the
        // declaration was never closed.
        for (pos += 5; pos + 1 < end; ++pos)
        {
            if (text[pos] == '<')
                return false;
            if (text[pos] == '?' && text[pos + 1] == '>')
            {
                pos += 2;
                return true;
            }
        }
        return false;
    }

    // "&name;" for the five standard entities, or "&#digits;" / "&#xhex;".
    bool skipEntity() noexcept
    {
        for (const char* named : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (startsWith (named))
            {
                pos += static_cast<int> (std::strlen (named));
                return true;
            }

        if (! startsWith ("&#"))
            return false;
        pos += 2;
        const bool hex = pos < end && text[pos] == 'x';
        if (hex)
            ++pos;
        const int digitsStart = pos;
        // The casts matter: a negative char passed to these functions is undefined behaviour.
        while (pos < end && (std::isdigit (static_cast<unsigned char> (text[pos]))
                             || (hex && std::isxdigit (static_cast<unsigned char> (text[pos])))))
            ++pos;
        // One to eight digits and a closing semicolon are required, so "&#x41;" passes and "&#;"
        // doesn't.
        if (pos == digitsStart || pos - digitsStart > 8 || pos >= end || text[pos] != ';')
            return false;
        ++pos;
        return true;
    }

    // Up to the next '<' (or the end); only whitespace outside the root.
    bool skipText (bool insideElement) noexcept
    {
        while (pos < end && text[pos] != '<')
        {
            if (text[pos] == '&')
            {
                if (! insideElement || ! skipEntity())
                    return false;
                // skipEntity() has already moved past the semicolon; another step would skip a
                // character unchecked.
                continue;
            }
            if (! insideElement && ! isSpace (text[pos]))
                return false;
            ++pos;
        }
        return true;
    }

    bool readName (int& nameStart, int& nameLength) noexcept
    {
        nameStart = pos;
        if (pos >= end || ! isNameStart (text[pos]))
            return false;
        while (pos < end && isNameChar (text[pos]))
            ++pos;
        nameLength = pos - nameStart;
        return true;
    }

    bool readAttributeValue() noexcept
    {
        if (pos >= end || (text[pos] != '"' && text[pos] != '\''))
            return false;
        const char quote = text[pos++];
        while (pos < end && text[pos] != quote)
        {
            if (text[pos] == '<')
                return false;
            if (text[pos] == '&')
            {
                if (! skipEntity())
                    return false;
                continue;
            }
            ++pos;
        }
        if (pos >= end)
            return false;
        ++pos;
        return true;
    }

    bool readStartTag() noexcept
    {
        ++pos; // '<'
        int nameStart = 0, nameLength = 0;
        if (! readName (nameStart, nameLength))
            return false;

        for (;;)
        {
            // Remembered so that an attribute with no whitespace before it, as in a="1"b="2", is
            // refused.
            const int beforeSpace = pos;
            skipWhitespace();
            if (pos >= end)
                return false;
            // A self-closing element steps past "/>" and is never pushed, so it leaves depth alone
            // and is accepted even at maxDepth.
            if (text[pos] == '/')
                return pos + 1 < end && text[pos + 1] == '>' && (pos += 2, true);
            if (text[pos] == '>')
            {
                ++pos;
                // Must precede the push, since `open` has exactly maxDepth entries.
                if (depth == maxDepth)
                    return false;
                open[depth++] = { nameStart, nameLength };
                return true;
            }

            int attributeStart = 0, attributeLength = 0;
            if (pos == beforeSpace || ! readName (attributeStart, attributeLength))
                return false;
            skipWhitespace();
            if (pos >= end || text[pos] != '=')
                return false;
            ++pos;
            skipWhitespace();
            if (! readAttributeValue())
                return false;
        }
    }

    bool readEndTag() noexcept
    {
        pos += 2; // "</"
        int nameStart = 0, nameLength = 0;
        // The depth test also keeps the --depth below from going under zero.
        if (depth == 0 || ! readName (nameStart, nameLength))
            return false;
        skipWhitespace();
        if (pos >= end || text[pos] != '>')
            return false;
        ++pos;

        const auto& expected = open[--depth];
        return expected.length == nameLength
            && std::memcmp (text + expected.start, text + nameStart, static_cast<size_t> (nameLength)) == 0;
    }

    // A tag name as a position in `text`, which spares a copy but needs the text to outlive the
    // check.
    struct OpenTag
    {
        int start = 0, length = 0;
    };

    const char* text;
    int end;
    int pos = 0;
    int depth = 0;
    std::array<OpenTag, maxDepth> open {};
};
} // namespace

namespace StateConversion
{
std::unique_ptr<juce::XmlElement> readDocument (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 envelopeMagic = 0x21324356; // "VC2!"
    constexpr int headerBytes = 8;

    // The size test comes before any read, so both four-byte header fields are known to be
    // present.
    if (data == nullptr || sizeInBytes <= headerBytes
        || juce::ByteOrder::littleEndianInt (data) != envelopeMagic)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    // A length above the int range turns negative here and is refused by the next test.
    const auto declaredLength = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (declaredLength <= 0)
        return {};

    // The declared length may exceed what arrived: with 100 bytes and 500 declared, 92 are
    // checked.
    const int available = std::min (sizeInBytes - headerBytes, declaredLength);
    if (! isStrictUtf8 (reinterpret_cast<const unsigned char*> (bytes) + headerBytes, available))
        return {};
    if (! PlainXmlCheck (bytes + headerBytes, available).isPlain())
        return {};

    // Takes the whole block, header included, because JUCE unpacks the envelope itself. The result
    // can still be null.
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

// Four decimals make this a rounding step. Points (0, 0.5) and (1, 0.5) become
// "0.0000,0.5000;1.0000,0.5000".
juce::String pointsToString (const CurvePoints& points)
{
    juce::String text;
    for (const auto& point : points)
    {
        if (text.isNotEmpty())
            text << ";";
        text << juce::String (point.x, 4) << "," << juce::String (point.y, 4);
    }
    return text;
}

CurvePoints parsePoints (const juce::String& text)
{
    CurvePoints points;
    if (text.isEmpty())
        return points;

    // Pieces are cut by hand rather than through a token array, so that a
    // long list costs one pass and no array of strings.
    auto pieceStart = text.getCharPointer();
    // Each round handles one piece. "0,0;bad;1,1" gives two points, as the middle piece has no
    // comma.
    while (true)
    {
        auto pieceEnd = pieceStart;
        int commas = 0;
        auto comma = pieceStart;
        while (! pieceEnd.isEmpty() && *pieceEnd != ';')
        {
            if (*pieceEnd == ',')
            {
                ++commas;
                comma = pieceEnd;
            }
            ++pieceEnd;
        }

        if (commas == 1)
        {
            const auto x = static_cast<float> (juce::String (pieceStart, comma).getDoubleValue());
            const auto y = static_cast<float> (juce::String (comma + 1, pieceEnd).getDoubleValue());
            // Tested after narrowing to float, so a number that fits a double but overflows a
            // float is dropped too.
            if (std::isfinite (x) && std::isfinite (y))
                points.push_back ({ x, y });
        }

        // Has to come before the step over the semicolon, which would otherwise run past the
        // terminator.
        if (pieceEnd.isEmpty())
            break;
        pieceStart = pieceEnd + 1;
    }
    return points;
}
} // namespace StateConversion
