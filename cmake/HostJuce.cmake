# JUCE built as a plug-in host, for the tests and tools that load the bundle
# exactly as a DAW does. Kept apart from the plug-in's own JUCE build, which
# must not carry any hosting code.
add_library(coriel_host_juce STATIC)
target_link_libraries(coriel_host_juce
    PRIVATE
        ${CORIEL_JUCE_MODULES}
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
target_compile_definitions(coriel_host_juce
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
    INTERFACE
        $<TARGET_PROPERTY:coriel_host_juce,COMPILE_DEFINITIONS>)
target_include_directories(coriel_host_juce INTERFACE
    $<TARGET_PROPERTY:coriel_host_juce,INCLUDE_DIRECTORIES>)
set_target_properties(coriel_host_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Debian's JUCE links the system's PNG and JPEG libraries instead of its own copies.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(coriel_host_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()


# The formats hosted, and the plug-in's own state inside what each saves of an
# instance: for coriel-render and the tests that host the bundles.
add_library(coriel_hosted_state STATIC "${PROJECT_SOURCE_DIR}/tools/render/HostedState.cpp")
target_link_libraries(coriel_hosted_state PUBLIC coriel_host_juce)
target_include_directories(coriel_hosted_state PUBLIC "${PROJECT_SOURCE_DIR}/tools/render")
