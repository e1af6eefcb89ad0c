#include "state/StateConversion.h"

#include <cmath>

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
    if (! juce::CharPointer_UTF8::isValidString (bytes + headerBytes, available))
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
