// Process entry: a start while another instance of this user runs on the same display hands its
// command line over and ends; otherwise the framework's application main drives the one MainApp.
#include "app/MainApp.h"
#include "platform/InstanceChannel.h"

#include <cstdlib>

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new juce::MainApp();
}

namespace
{
// The parameters as the framework gives them to the application: joined by blanks, an argument
// holding a blank in double quotes.
juce::String commandLineOf(int argc, char* argv[])
{
    juce::String text;
    for (int i = 1; i < argc; ++i)
    {
        const auto argument = juce::String::fromUTF8(argv[i]);
        text << (argument.containsChar(' ') && !argument.isQuotedString() ? argument.quoted('"') : argument) << ' ';
    }
    return text.trim();
}
} // namespace

int main(int argc, char* argv[])
{
    using juce::platform::InstanceChannel;

    auto outcome = InstanceChannel::Outcome::unavailable;
    auto channel =
        InstanceChannel::claim(InstanceChannel::defaultFolder(), juce::String::fromUTF8(std::getenv("DISPLAY")),
                               commandLineOf(argc, argv), outcome);
    if (outcome == InstanceChannel::Outcome::handedOver)
        return 0;

    juce::MainApp::adoptInstanceChannel(std::move(channel));
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
