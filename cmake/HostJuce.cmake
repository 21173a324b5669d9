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

# The formats hosted (tools/render/Hosting.h), and the plug-in's own state
# inside what each saves of an instance: for coriel-render and the tests that
# host the bundles. The framework hosts the VST3; LV2 bundles are hosted on
# the system's lilv, each from the very folder named, which the framework's
# LV2 hosting cannot do (it reads every installed bundle first, and an
# installed copy of a plug-in hides the one asked for). The LV2 is a Linux
# format here: elsewhere coriel-render hosts VST3 alone.
set(render_dir "${PROJECT_SOURCE_DIR}/tools/render")
add_library(coriel_hosted_state STATIC "${render_dir}/Hosting.cpp" "${render_dir}/Vst3Hosting.cpp")
target_link_libraries(coriel_hosted_state PUBLIC coriel_host_juce)
target_include_directories(coriel_hosted_state PUBLIC "${render_dir}")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)
    # The URID map and state check that every lilv host here shares (the tests' own too).
    add_library(coriel_lv2_lilv STATIC "${render_dir}/Lv2Lilv.cpp")
    target_link_libraries(coriel_lv2_lilv PUBLIC PkgConfig::LILV)
    target_include_directories(coriel_lv2_lilv PUBLIC "${render_dir}")
    set_target_properties(coriel_lv2_lilv PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # With the plug-in's own reading of its LV2 state text, which bounds the byte count it states by the digits that follow.
    target_sources(coriel_hosted_state PRIVATE "${render_dir}/Lv2Hosting.cpp" "${render_dir}/Lv2Instance.cpp" "${render_dir}/Lv2Editor.cpp"
                                               "${PROJECT_SOURCE_DIR}/source/lv2/StateText.cpp")
    target_include_directories(coriel_hosted_state PRIVATE "${PROJECT_SOURCE_DIR}/source")
    target_link_libraries(coriel_hosted_state PRIVATE coriel_lv2_lilv ${CMAKE_DL_LIBS})
    # The framework's module brings its own copy of lilv's headers onto the
    # include path: the system's, which the library linked here matches, go first.
    target_include_directories(coriel_hosted_state BEFORE PRIVATE ${LILV_INCLUDE_DIRS})
    target_compile_definitions(coriel_hosted_state PRIVATE CORIEL_HOSTS_LV2=1)
endif()
