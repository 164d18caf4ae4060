#pragma once

#include "browser/WebBrowserComponent.h"
#include "browser/WebView2.h"
#include "support/MessageLoop.h"

#include <functional>
#include <string>
#include <vector>

namespace tavesk::test
{
// A browser component that records what its engine reports, in order:
// "about:URL" (or "new:URL" for a new window), "started:URL", "finished:URL|TITLE", "cookie:DOMAIN|NAME|VALUE",
// and the keys it is given.
class RecordingBrowser : public tavesk::WebBrowserComponent
{
public:
    RecordingBrowser() : WebBrowserComponent({ "--disable-gpu" }, "92.0.902.0", nullptr) {}

    bool pageAboutToLoad(const juce::String& url, const juce::String& headers, bool isNewWindowRequest) override
    {
        events.push_back((isNewWindowRequest ? "new:" : "about:") + url.toStdString());
        lastHeaders = headers;
        return allow(url, isNewWindowRequest);
    }
    void pageStartedLoading(const juce::String& url) override { events.push_back("started:" + url.toStdString()); }
    void pageFinishedLoading(const juce::String& url, const juce::String& title) override
    {
        events.push_back("finished:" + url.toStdString() + "|" + title.toStdString());
    }
    void cookieReceived(const juce::String& url, const juce::String& name, const juce::String& value) override
    {
        events.push_back("cookie:" + url.toStdString() + "|" + name.toStdString() + "|" + value.toStdString());
    }

    // Keys that reach the view from its engine; left for the components above it.
    bool keyPressed(const juce::KeyPress& key) override
    {
        keys.push_back(key);
        return false;
    }

    // Pointer moves that reach the view from its engine.
    void mouseMove(const juce::MouseEvent& e) override { lastMove = e.getPosition(); }

    bool has(const std::string& event) const
    {
        for (const auto& e : events)
            if (e == event)
                return true;
        return false;
    }

    std::function<bool(const juce::String& url, bool isNewWindowRequest)> allow = [](const juce::String&, bool)
    { return true; };
    std::vector<std::string> events;
    std::vector<juce::KeyPress> keys;
    juce::Point<int> lastMove { -1, -1 };
    juce::String lastHeaders;
};
} // namespace tavesk::test
