// The two markup menus: the tool menu (also a submenu of the toolbar's markup menu) and the
// overlay's context menu. Their choices are the session's menu commands.
#include "markup/DrawController.h"

#include "core/AppServices.h"
#include "core/Configuration.h"
#include "framework/DisplayScale.h"
#include "framework/MenuItemTooltips.h"
#include "ui/MainComponent.h"
#include "ui/MenuTables.h"

namespace tavesk
{
namespace
{
// Rows of the menu item table; each item's command id is its row.
constexpr int firstToolRow = menu::FREEHAND;
constexpr int toolCount = 4;
constexpr int markupOnRow = menu::DRAWROW; // its tooltip is the markup switch's

String tooltipOf(int row)
{
    return menu::tooltip(*currentConfiguration(), row);
}
} // namespace

PopupMenu DrawController::showToolMenu()
{
    PopupMenu menu;
    for (int tool = 0; tool < toolCount; ++tool)
        menu::addItem(menu, *currentConfiguration(), firstToolRow + tool, m_drawing, m_tool == tool);
    sizeSlider();
    m_lineWidthSlider->setEnabled(m_drawing);
    const int width = m_lineWidthSlider->getTextBoxWidth(), height = m_lineWidthSlider->getTextBoxHeight();
    framework::addCustomItem(menu, menu::DRAWWIDTH, *m_lineWidthSlider, width, height, tooltipOf(menu::DRAWWIDTH));
    return menu;
}

PopupMenu DrawController::contextMenu()
{
    const auto configuration = currentConfiguration();
    PopupMenu menu;
    framework::addItem(menu, menu::DRAW, menu::text(*configuration, menu::DRAW), true, false, {},
                       tooltipOf(markupOnRow));
    for (const int row : { menu::UNDODRAW, menu::WHITEBOARD, menu::CHANGECOLOR })
        menu::addItem(menu, *configuration, row);
    auto tools = showToolMenu();
    menu::addSubMenu(menu, *configuration, menu::CHANGETYPE, std::move(tools), m_drawing);
    menu::addItem(menu, *configuration, menu::SNAPSHOT);
    return menu;
}

void DrawController::showContextMenu()
{
    auto menu = contextMenu();

    const auto* peer = m_mainComponent.getPeer();
    const float s = peer != nullptr ? ::tavesk::getWindowScale(peer) : 1.0f;
    const auto mouse = Desktop::getMousePosition();
    const auto options = PopupMenu::Options()
                             .withTargetScreenArea({ mouse.x, mouse.y, 0, 0 })
                             .withStandardItemHeight((int) (getSquareScaling() * s));
    menu.showMenuAsync(options,
                       [safe = WeakReference<DrawController>(this)](int result)
                       {
                           if (result != 0 && safe != nullptr)
                               safe->getHost().menuItemChosen(result);
                       });
}
} // namespace tavesk
