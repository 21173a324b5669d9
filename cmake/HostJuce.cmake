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
        JUCE_PLUGINHOST_LV2=0
        ${CORIEL_JUCE_LEFT_OUT}
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
    INTERFACE
        $<TARGET_PROPERTY:coriel_host_juce,COMPILE_DEFINITIONS>)
target_include_directories(coriel_host_juce INTERFACE
    $<TARGET_PROPERTY:coriel_host_juce,INCLUDE_DIRECTORIES>)
# Compiled as the plug-in's copy is (position-independent, symbols hidden),
# and after it: most of the framework's modules then preprocess to the same
# text in both copies, and the compiler cache hands the second copy the first
# one's objects instead of compiling them again. Only the modules that hosting
# or the plug-in's settings change (audio processors, GUI basics) compile
# twice.
set_target_properties(coriel_host_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(coriel_host_juce Coriel)
# Debian's JUCE links the system's PNG and JPEG libraries instead of its own copies.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(coriel_host_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
