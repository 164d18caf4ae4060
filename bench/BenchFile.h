#pragma once

#include <juce_core/juce_core.h>

// A file of the given size in the folder, its bytes a fixed pattern (byte i is i * 31 % 251 within
// each MiB), for the upload benchmarks.
inline juce::File makeBenchFile(const juce::File& folder, const juce::String& name, juce::int64 size)
{
    const auto file = folder.getChildFile(name);
    juce::FileOutputStream out(file);
    juce::HeapBlock<char> chunk(1 << 20);
    for (int i = 0; i < (1 << 20); ++i)
        chunk[i] = (char) (i * 31 % 251);
    for (juce::int64 written = 0; written < size; written += 1 << 20)
        out.write(chunk.get(), (size_t) juce::jmin<juce::int64>(1 << 20, size - written));
    return file;
}
