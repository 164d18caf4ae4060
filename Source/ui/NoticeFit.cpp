#include "ui/NoticeFit.h"

#include "core/OutsideText.h"

namespace tavesk
{
namespace
{
float heightOf(const String& text, const Font& font, float width)
{
    AttributedString attributed(text);
    attributed.setFont(font);
    TextLayout layout;
    layout.createLayout(attributed, width);
    return layout.getHeight();
}
} // namespace

String breakLongWords(const String& text, const Font& font, float width)
{
    // The framework's layout never breaks a word: one wider than the line runs off the screen.
    String broken;
    broken.preallocateBytes(text.getNumBytesAsUTF8() + 64);
    auto p = text.getCharPointer();
    while (!p.isEmpty())
    {
        const auto start = p;
        while (!p.isEmpty() && !CharacterFunctions::isWhitespace(*p))
            ++p;
        const String word(start, p);
        Array<int> glyphs;
        Array<float> offsets;
        if (word.isNotEmpty())
            font.getGlyphPositions(word, glyphs, offsets);
        if (offsets.isEmpty() || offsets.getLast() <= width)
            broken += word;
        else
        {
            // Glyph positions count characters here: the font gives one glyph per character.
            float lineStart = 0.0f;
            int from = 0;
            for (int i = 1; i < offsets.size(); ++i)
                if (offsets[i] - lineStart > width && i - 1 > from)
                {
                    broken << word.substring(from, i - 1) << "\n";
                    from = i - 1;
                    lineStart = offsets[i - 1];
                }
            broken += word.substring(from);
        }
        while (!p.isEmpty() && CharacterFunctions::isWhitespace(*p))
            broken += p.getAndAdvance();
    }
    return broken;
}

String fitToHeight(const String& original, const Font& font, float width, float maxHeight)
{
    const auto text = breakLongWords(original, font, width);
    AttributedString attributed(text);
    attributed.setFont(font);
    TextLayout layout;
    layout.createLayout(attributed, width);
    if (layout.getHeight() <= maxHeight)
        return text;

    // Cut before the first line that reaches below the room, then line by line while the
    // ellipsis makes it wrap: a few layouts however long the text.
    int keep = 0;
    for (const auto& line : layout)
    {
        if (line.lineOrigin.y + line.descent > maxHeight)
            break;
        keep = line.stringRange.getEnd();
    }
    for (;;)
    {
        keep = jlimit(0, text.length(), keep);
        const auto cut = text.substring(0, keep).trimEnd() + "...";
        if (keep == 0 || heightOf(cut, font, width) <= maxHeight)
            return cut;
        keep -= jmax(1, keep / 8);
    }
}

BoxTexts fitBoxTexts(const String& title, const String& message, const Font& titleFont, const Font& messageFont,
                     Rectangle<int> area)
{
    BoxTexts fitted { cutNotice(title), cutNotice(message) };

    // The box's own width rule: grows with the square root of the text's length, up to 70 % of
    // the area's width.
    const auto widest =
        (float) jmax(messageFont.getStringWidth(fitted.message), titleFont.getStringWidth(fitted.title));
    const auto width =
        jmin(300.0f + 2.0f * std::floor(std::sqrt(messageFont.getHeight() * widest)), (float) area.getWidth() * 0.7f);
    const auto narrowest = jmax(50.0f, width / 2.0f);

    // Under the text: the box's title band, its buttons and their gaps.
    const auto textRoom = (float) area.getHeight() * 0.8f - 100.0f;
    fitted.title = fitToHeight(fitted.title, titleFont, narrowest, titleFont.getHeight() * 2.0f);
    fitted.message =
        fitToHeight(fitted.message, messageFont, narrowest,
                    textRoom - heightOf(fitted.title, titleFont, narrowest) - 2.0f * messageFont.getHeight());
    return fitted;
}
} // namespace tavesk
