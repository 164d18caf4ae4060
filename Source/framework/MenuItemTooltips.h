#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk::framework
{
/** Popup-menu items with a tooltip of their own, which the framework's menus do not carry: the
    item is a custom item component that is also a tooltip client, so the tooltip window shows the
    item's text while the pointer rests on it. A plain item looks as the menu's look-and-feel
    draws any item (text, tick, icon, active state, highlight) and triggers its result id when
    clicked. Message thread only. */
class TooltipMenuItem : public PopupMenu::CustomComponent, public SettableTooltipClient
{
public:
    /** A submenu's entry draws the submenu arrow and is never triggered itself. */
    TooltipMenuItem(const String& text, bool isActive, bool isTicked, const Image& icon, const String& tooltip,
                    bool hasSubMenu = false);
    /** Wraps a component of the caller's at its ideal size; it fills the item. */
    TooltipMenuItem(Component& content, int idealWidth, int idealHeight, const String& tooltip);

    void getIdealSize(int& idealWidth, int& idealHeight) override;
    void paint(Graphics& g) override;
    void resized() override;

    const String& getText() const noexcept { return m_text; }
    /** The height the menu gives its plain items, which the framework does not pass on to custom
        items; 0 measures the text as the look-and-feel does. */
    void setStandardHeight(int height) noexcept { m_standardHeight = height; }

private:
    String m_text;
    bool m_active = true, m_ticked = false, m_hasSubMenu = false;
    std::unique_ptr<Drawable> m_icon;
    Component* m_content = nullptr;
    int m_idealWidth = 0, m_idealHeight = 0, m_standardHeight = 0;

    JUCE_DECLARE_NON_COPYABLE(TooltipMenuItem)
};

/** PopupMenu::addItem with a tooltip: an empty tooltip adds the framework's own item. A result id
    of 0 is a programming error, as for the framework's items. */
void addItem(PopupMenu& menu, int itemResultId, const String& itemText, bool isActive, bool isTicked, const Image& icon,
             const String& tooltip);

/** PopupMenu::addSubMenu with a tooltip: as the framework's, the entry is enabled only when asked
    and when the submenu holds an item that is not a separator. */
void addSubMenu(PopupMenu& menu, const String& subMenuName, PopupMenu subMenu, bool isActive, const String& tooltip);

/** Gives the tooltip items of the menu and its submenus the menu's standard item height, so that
    they stand as high as its plain items. */
void setStandardItemHeight(PopupMenu& menu, int height);

/** PopupMenu::addCustomItem with a tooltip: the component is wrapped at its ideal size; a
    component that is itself a tooltip client gets the tooltip too, since the pointer rests on it.
    The caller keeps owning the component and must keep it alive while the menu is shown. */
void addCustomItem(PopupMenu& menu, int itemResultId, Component& customComponent, int idealWidth, int idealHeight,
                   const String& tooltip);
} // namespace tavesk::framework
