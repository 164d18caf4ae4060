// What the session's files ask of the controller: who this user is, the page and standby, the
// navigation, the notices and the members' pointers.
#include "session/BrowserController.h"
#include "session/SessionFiles.h"

#include "markup/CursorHandler.h"
#include "markup/CursorImageComponent.h"
#include "markup/DrawController.h"

namespace tavesk
{
namespace
{
constexpr int noticeMs = 5000;
} // namespace

// Gives the session's files a narrow view of the controller. Being a nested class, it can reach
// the controller's private members. It caches nothing: each getter reads the controller's state at
// the time of the call, so an answer may differ from one call to the next.
class BrowserController::FilesLink : public SessionFiles::Host
{
public:
    explicit FilesLink(BrowserController& owner) : m_owner(owner) {}

    String getUserId() const override { return m_owner.getUserId(); }
    String getCookies() const override { return m_owner.getCookies(); }
    // leaveSession clears this flag only after its teardown and its pause, just before it resets
    // the sync state.
    bool isInSession() const override { return m_owner.m_connection.inSession; }
    bool isDrawing() const override { return m_owner.m_drawController->isDrawing(); }
    bool isStandby() const override { return m_owner.m_windows.standby; }
    String getStandbyWindowName() const override { return m_owner.m_windows.standbyWindowName; }
    // Standby is left by applying the window bounds; the standby flag itself is not written here.
    void leaveStandby() override { m_owner.applyWindowBounds(); }
    bool isFollowing() const override { return m_owner.m_page.following; }
    void setFollowing(bool following) override { m_owner.m_page.following = following; }
    String getCurrentUrl() const override { return m_owner.m_page.currentUrl; }
    String getLastDocumentUrl() const override { return m_owner.m_page.lastDocumentUrl; }
    void goToUrl(const String& address) override { m_owner.goToUrl(address); }
    void showNotice(Component* target, const String& text) override
    {
        m_owner.showBubble(target, text, BubbleComponent::above, noticeMs);
    }
    void setStatusBits(int set, int clear) override { m_owner.setStatusBits(set, clear); }
    // Changes a single bit in the state of every cursor: the OR sets it, the AND with the inverted
    // mask clears it, and the other state bits survive both. Without cursors the loop does
    // nothing.
    void setPointersOnSamePage(bool onSamePage) override
    {
        auto& cursors = *m_owner.m_cursors;
        for (int i = 0; i < cursors.getCursorCount(); ++i)
        {
            const int state = cursors.getCursorState(i);
            cursors.setCursorState(i, onSamePage ? state | CursorImageComponent::onSamePage
                                                 : state & ~CursorImageComponent::onSamePage);
        }
    }

private:
    BrowserController& m_owner;
};

// The caller owns the link, but the link keeps a plain reference to this controller and must not
// be used after it is gone.
std::unique_ptr<SessionFiles::Host> BrowserController::makeFilesLink()
{
    return std::make_unique<FilesLink>(*this);
}
} // namespace tavesk
