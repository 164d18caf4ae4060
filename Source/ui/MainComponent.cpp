// The main component: what it is made of, its layout, the page view, the progress bar, and the
// relay of its messages and keys. The buttons are in MainComponentButtons.cpp, the address bar in
// MainComponentAddress.cpp and the band's mouse gestures in MainComponentInput.cpp.
#include "ui/MainComponent.h"

#include "browser/BrowserComponent.h"
#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "core/VQMessage.h"
#include "framework/DisplayScale.h"
#include "ui/BaseWindow.h"
#include "ui/DialogLaunch.h"
#include "ui/MainComponentMouseTracker.h"
#include "ui/MediaWindow.h"

namespace tavesk
{
MainComponent::MainComponent(Component* owner, AppServices* services)
    : Component("MainComponent"),
      m_owner(owner),
      m_services(services),
      m_browser(std::make_unique<AddressOnlyBrowser>())
{
    const int bandHeight = (int) getToolbarHeight(services);
    const int ownerWidth = owner != nullptr ? owner->getWidth() : 0;

    m_toolbarHolder = std::make_unique<Component>("toolbarholder");
    m_toolbarHolder->setBounds(0, 0, ownerWidth, bandHeight);
    m_toolbarHolder->addMouseListener(this, true);
    m_toolbarHolder->setWantsKeyboardFocus(false);

    makeToolbarButtons();
    makeAddressBar();
    makeNavButtons();

    m_progressBar = std::make_unique<ProgressBar>(m_progress);
    m_progressBar->setName("ProgressBar");
    m_toolbarHolder->addChildComponent(*m_progressBar);

    m_toolbarViewport = std::make_unique<ToolbarViewport>(*this);
    m_toolbarViewport->setScrollBarsShown(false, false);
    m_toolbarViewport->setBounds(0, 0, ownerWidth, bandHeight);
    m_toolbarViewport->setViewedComponent(m_toolbarHolder.get(), false);
    m_toolbarViewport->setWantsKeyboardFocus(false);
    addAndMakeVisible(*m_toolbarViewport);

    setSize(1024, 768);
}

MainComponent::~MainComponent()
{
    m_mouseTracker.reset();
    closeAllChildWindows();
    m_syncView.reset();
    m_syncWindow.reset();
    m_drawView.reset();
    m_drawWindow.reset();
    // The viewport does not own the holder, which goes before it.
    m_toolbarViewport->setViewedComponent(nullptr, false);
}

DocumentWindow* MainComponent::getMainWindow() const noexcept
{
    return m_services != nullptr ? m_services->getMainWindow() : nullptr;
}

void MainComponent::createBrowser()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const bool noAcceleration = m_services != nullptr && m_services->getIntSetting("nohardwareacceleration", 0) != 0;
    auto view = std::make_unique<BrowserComponent>(this, BrowserComponent::browserArgumentsFor(noAcceleration),
                                                   currentConfiguration()->getString("edgever"), m_services);
    addAndMakeVisible(*view);
    m_browserComponent = view.get();
    m_browser = std::move(view);
}

void MainComponent::setBrowser(std::unique_ptr<PageBrowser> browser)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    m_browserComponent = nullptr;
    m_browser = std::move(browser);
}

void MainComponent::setDrawView(std::unique_ptr<Component> view)
{
    replaceInlineView(m_drawView, std::move(view));
}

void MainComponent::setSyncView(std::unique_ptr<Component> view)
{
    replaceInlineView(m_syncView, std::move(view));
}

void MainComponent::replaceInlineView(std::unique_ptr<Component>& slot, std::unique_ptr<Component> view)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    slot = std::move(view);
    if (slot != nullptr)
        addAndMakeVisible(*slot);
    resized();
}

MediaWindow* MainComponent::createMediaWindow(const String& name, int closeMessageId, Rectangle<int> bounds)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto* window = new MediaWindow(name, closeMessageId, bounds, m_services);
    wireWindowReports(*window);
    window->hideTitleBarButtons();
    window->setVisible(true);
    window->toFront(true);
    return window;
}

//==============================================================================
float MainComponent::toolbarHeightFor(bool showMenu, float sizeFactor, float windowScale)
{
    return showMenu ? 2.0f * sizeFactor * windowScale - 1.0f : sizeFactor * windowScale;
}

float MainComponent::getToolbarHeight(AppServices* services)
{
    const bool showMenu = services == nullptr || services->getIntSetting("showmenu", 1) != 0;
    return toolbarHeightFor(showMenu, getSquareScaling(), mainWindowScale(services));
}

int MainComponent::getButtonSize(AppServices* services)
{
    return (int) (getSquareScaling() * mainWindowScale(services));
}

Component* MainComponent::pageAreaView() const
{
    if (m_drawView != nullptr)
        return m_drawView.get();
    if (m_syncView != nullptr)
        return m_syncView.get();
    return m_browserComponent;
}

void MainComponent::resized()
{
    if (isDebugLogging())
        debugLog("MainComponent::resized: " + String(getX()) + " " + String(getY()) + " " + String(getWidth()) + " "
                 + String(getHeight()));
    auto* window = getMainWindow();
    if (window == nullptr)
        return;

    const auto viewPosition = m_toolbarViewport->getViewPosition();
    const int buttonSize = getButtonSize(m_services);
    const auto band = getToolbarHeight(m_services);

    m_toolbarViewport->setBounds(0, 0, getWidth(), (int) band);
    m_toolbarHolder->setBounds(m_toolbarHolder->getX(), m_toolbarHolder->getY(), m_toolbarViewport->getWidth(),
                               jmax(window->getWidth(), window->getHeight()));

    // The band is two rows high unless the user turned the toolbar row off, but the navigation row
    // reads a missing setting as off: without one the Menu button shows in a two-row band.
    layOutNavigationRow(buttonSize, m_services->getIntSetting("showmenu", 0));
    layOutToolbarRow(buttonSize);

    if (auto* view = pageAreaView())
        view->setBounds(0, (int) band, getWidth(), (int) ((float) getHeight() - band));

    m_toolbarViewport->setViewPosition(viewPosition);
}

void MainComponent::layOutNavigationRow(int buttonSize, int showMenu)
{
    const int holderWidth = m_toolbarHolder->getWidth();
    const int lastLeft = showMenu != 0 ? 4 : 5;
    m_navButtons[menuButton]->setVisible(showMenu == 0);

    for (int i = 0; i < lastLeft; ++i)
        m_navButtons[i]->setBounds(i * buttonSize, 0, buttonSize, buttonSize);
    // Go, Settings and (when shown) Menu sit flush right in that order.
    for (int i = lastLeft; i >= goButton; --i)
        m_navButtons[i]->setBounds(holderWidth - (lastLeft - i) * buttonSize - buttonSize, 0, buttonSize, buttonSize);

    const int addressLeft = m_navButtons[homeButton]->getRight() + 1;
    const int goLeft = m_navButtons[goButton]->getX();
    if (m_progressBar->isVisible())
    {
        m_progressBar->setBounds(goLeft - 201, 0, 200, buttonSize);
        m_addressBar->setBounds(addressLeft, 0, m_progressBar->getX() - addressLeft - 1, buttonSize);
    }
    else
    {
        m_addressBar->setBounds(addressLeft, 0, goLeft - addressLeft - 1, buttonSize);
    }

    // The combo box gives its text its own font whenever it is laid out; the address is shown in
    // the label font.
    if (auto* label = addressLabel())
        label->setFont(getLookAndFeel().getLabelFont(*label));
}

void MainComponent::layOutToolbarRow(int buttonSize)
{
    const auto column = (double) (m_toolbarHolder->getWidth() + 1) / toolbarButtonCount;
    const int top = m_navButtons[backButton]->getBottom();
    int previousRight = 0;
    for (int n = 0; n < toolbarButtonCount; ++n)
    {
        const int x = (int) (n * column);
        // A column that does not start where the one before ended is made a pixel wider to the
        // left, so that no gap opens between neighbours.
        if (x == previousRight)
            m_toolbarButtons[n]->setBounds(x, top, (int) column, buttonSize);
        else
            m_toolbarButtons[n]->setBounds((int) (n * column - 1.0), top, (int) (column + 1.0), buttonSize);
        previousRight = m_toolbarButtons[n]->getRight();
    }
}

void MainComponent::paint(Graphics& g)
{
    g.fillAll(currentConfiguration()->getColour("WINDOWBACKGROUND"));
}

//==============================================================================
void MainComponent::showProgressBar(bool show)
{
    m_progressShown = show;
    if (!isMessageThreadOrNone())
    {
        MessageManager::callAsync(
            [safe = SafePointer<MainComponent>(this)]
            {
                if (safe != nullptr)
                    safe->showProgressBar(safe->m_progressShown);
            });
        return;
    }
    m_progressBar->setVisible(show);
    resized();
}

//==============================================================================
namespace
{
struct KeyChord
{
    const char* action;
    const char* here; // this platform's key description
    const char* mac;
};

// Shortcuts cross between members as action names, so each side types its own platform's chord.
// The first matching row decides: "find" and "print" appear twice with the same chords.
constexpr KeyChord keyChordTable[] = {
    { "backward delete", "backspace", "backspace" },
    { "copy file", "ctrl drag", "option drag" },
    { "copy to clipboard", "ctrl c", "command c" },
    { "delete to clipboard", "ctrl x", "command x" },
    { "find", "ctrl f", "command f" },
    { "properties", "alt enter", "command i" },
    { "new", "ctrl n", "command n" },
    { "open", "ctrl o", "command o" },
    { "paste", "ctrl v", "command v" },
    { "print", "ctrl p", "command p" },
    { "save", "ctrl s", "command s" },
    { "select all", "ctrl a", "command a" },
    { "send receive e-mail", "ctrl k", "command k" },
    // The one chord spelled "control": a local Ctrl F6 ("ctrl f6") crosses unchanged, and a
    // received "next window" is typed as Ctrl F6 all the same.
    { "next window", "control f6", "command ~" },
    { "previous window", "ctrl shift f6", "command shift ~" },
    { "undo", "ctrl z", "command z" },
    { "all caps", "ctrl shift a", "command shift a" },
    { "bold", "ctrl b", "command b" },
    { "extend selection word left", "ctrl shift left", "option shift left" },
    { "extend selection word right", "ctrl shift right", "option shift right" },
    { "font menu", "ctrl d", "command d" },
    { "italic", "ctrl i", "command i" },
    { "beginning of word", "ctrl left", "option left" },
    { "end of word", "ctrl right", "option right" },
    { "end of line", "ctrl end", "option end" },
    { "underline", "ctrl u", "command u" },
    { "back", "alt left", "command left" },
    { "find", "ctrl f", "command f" },
    { "forward", "alt right", "command right" },
    { "home page", "alt home", "command shift h" },
    { "new tab", "ctrl t", "command t" },
    { "print", "ctrl p", "command p" },
    { "refresh", "ctrl r", "command r" },
    { "next tab", "ctrl tab", "command }" },
    { "previous tab", "ctrl shift tab", "command {" },
    { "full screen", "f11", "ctrl command f" },
    { "increase size", "ctrl +", "command +" },
    { "reduce size", "ctrl -", "command -" },
};
} // namespace

String MainComponent::keyDescriptionToAction(const String& description)
{
    const auto lower = description.toLowerCase();
    for (const auto& chord : keyChordTable)
        if (lower == chord.here)
            return chord.action;
    return description;
}

String MainComponent::actionToKeyDescription(const String& text)
{
    for (const auto& chord : keyChordTable)
        if (text == chord.action)
            return chord.here;
    return text;
}

bool MainComponent::keyPressed(const KeyPress& key, Component* originatingComponent)
{
    return originatingComponent != nullptr && originatingComponent->keyPressed(key);
}

void MainComponent::handleMessage(const Message& message)
{
    if (m_controller != nullptr)
        m_controller->handleMessage(message);
}

void MainComponent::handleCommandMessage(int commandId)
{
    if (commandId != BaseWindow::fittedToDisplayCommandId)
        return;
    if (m_services == nullptr || m_services->getIntSetting("prompts", 0) == 0
        || m_services->getIntSetting("hint" + String(AppServices::lowScreenResolutionHint), 1) == 0)
        return;
    // The prompt's component stays with its owner: no deleter for data2.
    postMessage(new VQMessage(showPromptMessageId, AppServices::lowScreenResolutionHint, 2,
                              new String(lowScreenResolutionText), this, attachmentDeleterFor<String>(), nullptr));
}
} // namespace tavesk
