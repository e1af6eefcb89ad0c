# Installing and packaging: the VST3 and LV2 bundles where Linux hosts look
# for them under the prefix (lib/vst3, lib/lv2) and orva-render in bin, all
# in the "orva" component, which is also what the Debian package holds.
# Included after the plug-in and tools targets exist.

set(orva_install_component orva)

foreach(format VST3 LV2)
    string(TOLOWER ${format} folder)
    install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Orva_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION lib/${folder}
        USE_SOURCE_PERMISSIONS
        COMPONENT ${orva_install_component})
endforeach()

install(TARGETS orva_render
    RUNTIME DESTINATION bin
    COMPONENT ${orva_install_component})

# JUCE writes the LV2 maintainer's homepage and mailbox as links even when
# they are empty, and an empty link names the data file itself. Orva has
# neither, so it says none. Then each parameter's unit and the later
# parameters' sections, which JUCE's data file lacks, are added to it.
set(orva_lv2_data_file "$<GENEX_EVAL:$<TARGET_PROPERTY:Orva_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>/dsp.ttl")
add_dependencies(Orva_LV2 orva_lv2_description)
add_custom_command(TARGET Orva_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
        -D "ttl=${orva_lv2_data_file}"
        -P "${CMAKE_CURRENT_LIST_DIR}/DropEmptyLv2Links.cmake"
    COMMAND "${CMAKE_COMMAND}"
        -D "ttl=${orva_lv2_data_file}"
        -D "tool=$<TARGET_FILE:orva_lv2_description>"
        -D "uri=${ORVA_LV2_URI}"
        -P "${CMAKE_CURRENT_LIST_DIR}/AppendLv2Description.cmake"
    COMMAND orva_preset_files lv2
        "$<GENEX_EVAL:$<TARGET_PROPERTY:Orva_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>" "${ORVA_LV2_URI}"
    VERBATIM)
add_dependencies(Orva_LV2 orva_preset_files)
# JUCE rewrites the data file whenever the bundle is linked, and these steps
# follow each link: a changed tool relinks the bundle, so they run again.
set_property(TARGET Orva_LV2 APPEND PROPERTY LINK_DEPENDS
    "$<TARGET_FILE:orva_lv2_description>" "$<TARGET_FILE:orva_preset_files>")

# The factory presets as .vstpreset files, for the VST3 bundle just built;
# installed where VST3 hosts look for a vendor's presets.
set(orva_vst3_presets "${CMAKE_BINARY_DIR}/presets/vst3")
add_custom_command(OUTPUT "${orva_vst3_presets}.stamp"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${orva_vst3_presets}"
    COMMAND orva_preset_files vst3
        "$<GENEX_EVAL:$<TARGET_PROPERTY:Orva_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>" "${orva_vst3_presets}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${orva_vst3_presets}.stamp"
    DEPENDS orva_preset_files Orva_VST3
    COMMENT "Writing the factory presets as .vstpreset files"
    VERBATIM)
add_custom_target(orva_vst3_presets ALL DEPENDS "${orva_vst3_presets}.stamp")
install(DIRECTORY "${orva_vst3_presets}/"
    DESTINATION share/vst3/presets/Quonlabs/Orva
    COMPONENT ${orva_install_component})

# cpack -G DEB in the build folder makes orva_1.30.0_amd64.deb there.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orva)
set(CPACK_PACKAGE_VENDOR "Quonlabs")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${ORVA_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Orva hears every hit early through a look-ahead and fires a reverse swell\n"
    "(a reversed reverb or a frozen-spectrum bloom) and a drawn volume shape on\n"
    "it. VST3 and LV2 plug-ins, and orva-render to play files through it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Orva;${orva_install_component};/")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quonlabs")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
