#pragma once

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

namespace tavesk
{
/** Fitting an outside text (a server's notice, a vendor's message) into a bubble or a message box
    that stays within the screen. Pure functions; message thread (they lay text out). */

/** The text with a line break put into every word wider than width, where its glyphs reach it. */
String breakLongWords(const String& text, const Font& font, float width);

/** The longest start of the text, its long words broken, whose layout in the font, in lines at
    most width wide, is no taller than maxHeight, ended by "..." when cut; at least "..." however
    small the height. */
String fitToHeight(const String& text, const Font& font, float width, float maxHeight);

/** The title and message of a message box made to fit the area it opens in: both cut to the
    notice bound, the title to one line of the box, the message to the height left under it. The
    box lays its text out in lines of balanced length, which may be as narrow as half its width:
    the fit assumes the narrowest. */
struct BoxTexts
{
    String title, message;
};
BoxTexts fitBoxTexts(const String& title, const String& message, const Font& titleFont, const Font& messageFont,
                     Rectangle<int> area);
} // namespace tavesk
