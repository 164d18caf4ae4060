#include "framework/WindowTitle.h"

#include "core/ThreadCheck.h"
#include "platform/WindowManager.h"

namespace tavesk::framework
{
namespace
{
// Owned by the window it watches: it deletes itself when the window goes.
class TitleKeeper final : private ComponentListener
{
public:
    explicit TitleKeeper(Component& watched) : window(watched)
    {
        window.addComponentListener(this);
        apply();
    }

private:
    void apply()
    {
        if (auto* peer = window.getPeer())
            platform::setWindowTitle(peer->getNativeHandle(), window.getName());
    }

    // Also called when the window gets a new peer.
    void componentParentHierarchyChanged(Component&) override { apply(); }
    void componentNameChanged(Component&) override { apply(); }
    void componentBeingDeleted(Component&) override
    {
        window.removeComponentListener(this);
        delete this;
    }

    Component& window;
};
} // namespace

void keepWindowTitleForWindowManager(Component& window)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    new TitleKeeper(window);
}
} // namespace tavesk::framework
