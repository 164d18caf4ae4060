// The framework's own floor for start-up: an application that opens one document window of the
// given size with a content component that fills itself, and nothing else. The start-up
// benchmark times it as it times the program, so the ratio shows what the program adds.
//
//   tavesk_bench_reference_window WIDTH HEIGHT
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class Content : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::lightgrey); }
};

class Window : public juce::DocumentWindow
{
public:
    Window(int width, int height)
        : DocumentWindow("Reference window", juce::Colours::white, minimiseButton | maximiseButton | closeButton)
    {
        setContentOwned(new Content, false);
        centreWithSize(width, height);
        setVisible(true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::quit(); }
};

class ReferenceApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Reference window"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        const auto arguments = getCommandLineParameterArray();
        const int width = arguments.size() > 1 ? arguments[0].getIntValue() : 1024;
        const int height = arguments.size() > 1 ? arguments[1].getIntValue() : 768;
        window = std::make_unique<Window>(juce::jmax(100, width), juce::jmax(100, height));
    }

    void shutdown() override { window = nullptr; }

private:
    std::unique_ptr<Window> window;
};
} // namespace

START_JUCE_APPLICATION(ReferenceApplication)
