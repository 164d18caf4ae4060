#pragma once

// A popup menu as lines of text, so that tests compare whole menus as tables without showing them:
// "21 Cloud storage manager", "--" for a separator, " [x]" after a ticked item, " (off)" after a
// disabled one, "> name" for a submenu followed by its items indented by two blanks.
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk::test
{
inline void describeInto(const juce::PopupMenu& menu, juce::StringArray& lines, const juce::String& indent)
{
    for (juce::PopupMenu::MenuItemIterator items(menu); items.next();)
    {
        const auto& item = items.getItem();
        if (item.isSeparator)
        {
            lines.add(indent + "--");
            continue;
        }
        juce::String line = indent;
        line << (item.subMenu != nullptr ? "> " : juce::String(item.itemID) + " ") << item.text;
        if (item.isTicked)
            line << " [x]";
        if (!item.isEnabled)
            line << " (off)";
        lines.add(line);
        if (item.subMenu != nullptr)
            describeInto(*item.subMenu, lines, indent + "  ");
    }
}

inline juce::StringArray describe(const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    describeInto(menu, lines, {});
    return lines;
}

/** The tooltip of the first item or submenu with that text, searched through the submenus;
    "none" when no item has the text. */
inline juce::String tooltipOf(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
    {
        const auto& item = items.getItem();
        if (item.text != text)
            continue;
        auto* client = dynamic_cast<juce::SettableTooltipClient*>(item.customComponent.get());
        return client != nullptr ? client->getTooltip() : juce::String();
    }
    return "none";
}
} // namespace tavesk::test
