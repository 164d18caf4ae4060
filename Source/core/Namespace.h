#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class Drawable;
class Font;
} // namespace juce

// The program's own code lives in namespace tavesk, so that juce:: always means the framework. The
// framework's names are visible in it unqualified; a name of ours hides a framework name it shares.
// The framework's names that libraries also declare globally (X11's Time, Font and Drawable, OpenCV's
// int64) or that a test file of a batch declares globally are declared in it as well, so that they
// mean the framework's, as they do inside the framework.
namespace tavesk
{
using namespace juce;
using juce::Drawable;
using juce::Font;
using juce::int64;
using juce::Result;
using juce::Time;
using juce::uint64;
} // namespace tavesk
