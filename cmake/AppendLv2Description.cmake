# Run as a script after JUCE has written an LV2 bundle's dsp.ttl: appends what
# orva_lv2_description prints for the plug-in's URI (each parameter's unit,
# the later parameters' sections).
foreach(variable IN ITEMS ttl tool uri)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "AppendLv2Description: -D ${variable}=... is missing")
    endif()
endforeach()
if(NOT EXISTS "${ttl}")
    message(FATAL_ERROR "AppendLv2Description: no data file at '${ttl}'")
endif()
execute_process(COMMAND "${tool}" "${uri}"
    OUTPUT_VARIABLE description
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "AppendLv2Description: ${tool} failed (${result})")
endif()
file(APPEND "${ttl}" "${description}")
