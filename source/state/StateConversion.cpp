#include "state/StateConversion.h"

#include <cmath>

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
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1, smallest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, smallest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, smallest = 0x10000;
        else
            return false;

        if (i + extra >= numBytes)
            return false;

        unsigned int codePoint = lead & (0x3fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned int next = text[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }

        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}
} // namespace

namespace StateConversion
{
std::unique_ptr<juce::XmlElement> readDocument (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 envelopeMagic = 0x21324356; // "VC2!"
    constexpr int headerBytes = 8;

    if (data == nullptr || sizeInBytes <= headerBytes
        || juce::ByteOrder::littleEndianInt (data) != envelopeMagic)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto declaredLength = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (declaredLength <= 0)
        return {};

    const int available = std::min (sizeInBytes - headerBytes, declaredLength);
    if (! isStrictUtf8 (reinterpret_cast<const unsigned char*> (bytes) + headerBytes, available))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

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
            if (std::isfinite (x) && std::isfinite (y))
                points.push_back ({ x, y });
        }

        if (pieceEnd.isEmpty())
            break;
        pieceStart = pieceEnd + 1;
    }
    return points;
}
} // namespace StateConversion
