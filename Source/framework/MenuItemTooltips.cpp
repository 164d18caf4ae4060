/*
 * Gives popup menu entries a tooltip by putting a custom component in the entry, which either
 * draws itself as a standard item through the look-and-feel or hosts a caller's component.
 * Ordinary items and submenus without a tooltip go to the menu's own methods instead. The standard
 * height is applied to entries already in the menu, so it is set after the menu is filled.
 */
#include "framework/MenuItemTooltips.h"

namespace tavesk::framework
{
// The base class flag makes a click choose the item and close the menu; an entry that opens a
// submenu must not do that, hence the negation.
TooltipMenuItem::TooltipMenuItem(const String& text, bool isActive, bool isTicked, const Image& icon,
                                 const String& tooltip, bool hasSubMenu)
    : PopupMenu::CustomComponent(!hasSubMenu),
      m_text(text),
      m_active(isActive),
      m_ticked(isTicked),
      m_hasSubMenu(hasSubMenu)
{
    if (icon.isValid())
    {
        auto drawable = std::make_unique<DrawableImage>();
        drawable->setImage(icon);
        m_icon = std::move(drawable);
    }
    setTooltip(tooltip);
    setName(text);
}

// The content stays owned by the caller, as adding a child takes no ownership. Clicks do not
// choose the item by themselves here.
TooltipMenuItem::TooltipMenuItem(Component& content, int idealWidth, int idealHeight, const String& tooltip)
    : PopupMenu::CustomComponent(false), m_content(&content), m_idealWidth(idealWidth), m_idealHeight(idealHeight)
{
    addAndMakeVisible(content);
    setTooltip(tooltip);
}

void TooltipMenuItem::getIdealSize(int& idealWidth, int& idealHeight)
{
    if (m_content != nullptr)
    {
        idealWidth = m_idealWidth;
        idealHeight = m_idealHeight;
        return;
    }
    getLookAndFeel().getIdealPopupMenuItemSize(m_text, false, m_standardHeight, idealWidth, idealHeight);
}

void TooltipMenuItem::paint(Graphics& g)
{
    if (m_content != nullptr)
        return;
    getLookAndFeel().drawPopupMenuItem(g, getLocalBounds(), false, m_active, isItemHighlighted(), m_ticked,
                                       m_hasSubMenu, m_text, {}, m_icon.get(), nullptr);
}

void TooltipMenuItem::resized()
{
    if (m_content != nullptr)
        m_content->setBounds(getLocalBounds());
}

void addItem(PopupMenu& menu, int itemResultId, const String& itemText, bool isActive, bool isTicked, const Image& icon,
             const String& tooltip)
{
    // A menu answers 0 when it is dismissed without a choice, so an item with that id could not be
    // told apart.
    jassert(itemResultId != 0);
    if (tooltip.isEmpty())
    {
        menu.addItem(itemResultId, itemText, isActive, isTicked, icon);
        return;
    }

    PopupMenu::Item item(itemText);
    item.itemID = itemResultId;
    item.isEnabled = isActive;
    item.isTicked = isTicked;
    item.customComponent = new TooltipMenuItem(itemText, isActive, isTicked, icon, tooltip);
    menu.addItem(std::move(item));
}

void addSubMenu(PopupMenu& menu, const String& subMenuName, PopupMenu subMenu, bool isActive, const String& tooltip)
{
    if (tooltip.isEmpty())
    {
        menu.addSubMenu(subMenuName, std::move(subMenu), isActive);
        return;
    }

    // Counted before the submenu is moved into the item below, which would leave nothing to count.
    // An empty submenu is disabled even when isActive is true.
    const bool enabled = isActive && subMenu.getNumItems() > 0;
    PopupMenu::Item item(subMenuName);
    item.isEnabled = enabled;
    item.subMenu = std::make_unique<PopupMenu>(std::move(subMenu));
    item.customComponent = new TooltipMenuItem(subMenuName, enabled, false, {}, tooltip, true);
    menu.addItem(std::move(item));
}

void setStandardItemHeight(PopupMenu& menu, int height)
{
    // The flag makes the iterator enter submenus too. Entries made without a tooltip fail the cast
    // and keep their height.
    for (PopupMenu::MenuItemIterator items(menu, true); items.next();)
        if (auto* item = dynamic_cast<TooltipMenuItem*>(items.getItem().customComponent.get()))
            item->setStandardHeight(height);
}

void addCustomItem(PopupMenu& menu, int itemResultId, Component& customComponent, int idealWidth, int idealHeight,
                   const String& tooltip)
{
    jassert(itemResultId != 0);
    // The content covers the whole entry, so the pointer meets it rather than the entry around it,
    // and it needs the tooltip itself. An empty tooltip replaces one it had before.
    if (auto* client = dynamic_cast<SettableTooltipClient*>(&customComponent))
        client->setTooltip(tooltip);

    PopupMenu::Item item;
    item.itemID = itemResultId;
    item.customComponent = new TooltipMenuItem(customComponent, idealWidth, idealHeight, tooltip);
    menu.addItem(std::move(item));
}
} // namespace tavesk::framework
