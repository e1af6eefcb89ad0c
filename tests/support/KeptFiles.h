#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Every file of a kept folder that matches the pattern, by name, read whole.
// An empty folder fails: it would make its test pass without checking anything.
inline std::vector<std::pair<juce::String, juce::MemoryBlock>> readKeptFiles (const juce::File& folder,
                                                                              const juce::String& pattern = "*")
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> files;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, pattern))
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        files.emplace_back (file.getFileName(), std::move (data));
    }
    EXPECT_FALSE (files.empty()) << folder.getFullPathName();
    return files;
}
