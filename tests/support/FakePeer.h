#pragma once

#include "framework/Monitors.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk::test
{
/** A window peer that needs no display: it reports a chosen per-monitor scale (the framework's own
    scale staying 1.0, as on the desktop), or with a scale of 0 the scale of the monitor it is on,
    and records the areas it was asked to repaint. A component gets one by overriding
    createNewPeer. */
class FakePeer final : public juce::ComponentPeer, public tavesk::framework::WindowScaleSource
{
public:
    FakePeer(juce::Component& owner, int styleFlags, double scale);

    float getOwnWindowScale() const override { return (float) scale; }
    void repaint(const juce::Rectangle<int>& area) override { repainted.add(area); }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal(juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal(juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    bool contains(juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains(p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return false; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "fake" }; }
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}

    double scale;
    juce::Rectangle<int> bounds;
    juce::Array<juce::Rectangle<int>> repainted;
};

inline FakePeer::FakePeer(juce::Component& owner, int styleFlags, double scaleToReport)
    : juce::ComponentPeer(owner, styleFlags), scale(scaleToReport)
{
}
} // namespace tavesk::test
