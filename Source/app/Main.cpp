// Process entry: a start while another instance of this user runs on the same display hands its
// command line over and ends; otherwise the framework's application main drives the one MainApp.
// The command line is read here from the argument vector: the framework's own joins the arguments
// with quotes around any holding a blank, and reads them as UTF-8 unchecked.
#include "app/MainApp.h"
#include "core/OutsideText.h"
#include "platform/InstanceChannel.h"

#include <cstdlib>

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new tavesk::MainApp();
}

namespace
{
// The arguments as text, each checked as UTF-8: one holding a blank stays one argument.
juce::StringArray argumentsOf(int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(tavesk::stringFromOutside(argv[i]));
    return arguments;
}
} // namespace

int main(int argc, char* argv[])
{
    using tavesk::platform::InstanceChannel;

    auto outcome = InstanceChannel::Outcome::unavailable;
    const auto arguments = argumentsOf(argc, argv);
    auto channel =
        InstanceChannel::claim(InstanceChannel::defaultFolder(), tavesk::stringFromOutside(std::getenv("DISPLAY")),
                               tavesk::MainApp::commandLineOf(arguments), outcome);
    if (outcome == InstanceChannel::Outcome::handedOver)
        return 0;

    tavesk::MainApp::adoptInstanceChannel(std::move(channel));
    tavesk::MainApp::adoptArguments(arguments);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
