# Run as a script after JUCE has written an LV2 bundle's dsp.ttl: removes the
# maintainer's homepage and mailbox lines whose link is empty.
if(NOT DEFINED ttl OR NOT EXISTS "${ttl}")
    message(FATAL_ERROR "DropEmptyLv2Links: no data file at '${ttl}'")
endif()
file(READ "${ttl}" content)
string(REGEX REPLACE "[ \t]*foaf:(homepage|mbox) <> ;\n" "" content "${content}")
file(WRITE "${ttl}" "${content}")
