# Where the plug-in is installed: each format's bundle whole into the folder
# its hosts search, and the factory presets (cmake/FactoryPresets.cmake) where hosts
# look for presets. One set of rules for two kinds of install, each with its
# folders under its own prefix:
#
#   system  the Debian package (cmake/Package.cmake), under /usr; components
#           plugin-<format> (plugin-vst3, plugin-lv2) and presets
#   user    scripts/install.sh, under the user's home folder; component user:
#             cmake --install <build> --component user --prefix "$HOME"
#
# A bundle already there is replaced whole, so nothing of an older version
# stays inside it. On the Mac only the user kind: the package is Debian's.

if(APPLE)
    set(coriel_user_VST3 "Library/Audio/Plug-Ins/VST3")
    set(coriel_user_AU "Library/Audio/Plug-Ins/Components")
    set(coriel_user_presets "Library/Audio/Presets")
    set(coriel_install_kinds user)
else()
    set(coriel_system_VST3 "lib/vst3")
    set(coriel_system_LV2 "lib/lv2")
    set(coriel_system_presets "share/vst3/presets")
    set(coriel_user_VST3 ".vst3")
    set(coriel_user_LV2 ".lv2")
    set(coriel_user_presets ".vst3/presets")
    set(coriel_install_kinds system user)
endif()

# The LV2 bundle the build makes: its folder and that folder's name.
if(TARGET Coriel_LV2)
    get_target_property(coriel_lv2_bundle Coriel_LV2 LIBRARY_OUTPUT_DIRECTORY)
    get_filename_component(coriel_lv2_bundle_name "${coriel_lv2_bundle}" NAME)
endif()

# The component a part of the install is in: its own in the package (listed
# in CORIEL_SYSTEM_COMPONENTS, which the package installs), the one component
# of a user's install.
set(CORIEL_SYSTEM_COMPONENTS "")
macro(coriel_component kind part out_var)
    if("${kind}" STREQUAL "user")
        set(${out_var} user)
    else()
        set(${out_var} ${part})
        list(APPEND CORIEL_SYSTEM_COMPONENTS ${part})
    endif()
endmacro()

# Empties FOLDER (under the prefix) before a bundle is installed there.
function(coriel_install_replacing folder component)
    install(CODE "file(REMOVE_RECURSE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}\")" COMPONENT ${component})
endfunction()

# coriel_install_bundle(FORMAT FOLDER COMPONENT [PERMISSIONS...]): on Linux
# the module is installed as the target it is, so the package strips it
# (CPACK_STRIP_FILES) and a user's copy keeps its symbols.
function(coriel_install_bundle format folder component)
    if(APPLE)
        # A Mac bundle is a folder the build made whole, signed as it is.
        coriel_install_replacing("${folder}/$<TARGET_BUNDLE_DIR_NAME:Coriel_${format}>" ${component})
        install(DIRECTORY "$<TARGET_BUNDLE_DIR:Coriel_${format}>" DESTINATION "${folder}" USE_SOURCE_PERMISSIONS
            COMPONENT ${component})
    elseif(format STREQUAL "VST3")
        # The module into its folder for this architecture, the module
        # description beside it.
        set(bundle "${folder}/${CORIEL_PRODUCT_NAME}.vst3")
        coriel_install_replacing("${bundle}" ${component})
        install(TARGETS Coriel_VST3 LIBRARY DESTINATION "${bundle}/Contents/${CORIEL_BUNDLE_ARCH_FOLDER}"
            ${ARGN} COMPONENT ${component})
        install(DIRECTORY "${coriel_vst3_module_dir}/../Resources" DESTINATION "${bundle}/Contents" OPTIONAL
            COMPONENT ${component})
    elseif(format STREQUAL "LV2")
        # The module and the Turtle files the build wrote beside it from the
        # parameter table, which describe it to hosts.
        set(bundle "${folder}/${coriel_lv2_bundle_name}")
        coriel_install_replacing("${bundle}" ${component})
        install(TARGETS Coriel_LV2 LIBRARY DESTINATION "${bundle}" ${ARGN} COMPONENT ${component})
        install(DIRECTORY "${coriel_lv2_bundle}/" DESTINATION "${bundle}" COMPONENT ${component}
            FILES_MATCHING PATTERN "*.ttl")
    endif()
endfunction()

foreach(kind IN LISTS coriel_install_kinds)
    # A host opens the module and nobody runs it: in the package it is not
    # executable. A user's copy keeps the modes the linker gave it.
    set(module_permissions PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    if(kind STREQUAL "user")
        list(APPEND module_permissions OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
    endif()

    foreach(format IN LISTS CORIEL_FORMATS)
        string(TOLOWER "${format}" format_name)
        coriel_component(${kind} plugin-${format_name} component)
        coriel_install_bundle(${format} "${coriel_${kind}_${format}}" ${component} ${module_permissions})
    endforeach()

    coriel_component(${kind} presets component)
    # Laid out by the build as hosts look for them: <maker>/<plug-in>/.
    install(DIRECTORY "${CORIEL_PRESETS_DIR}/" DESTINATION "${coriel_${kind}_presets}" COMPONENT ${component})
    # The LV2 presets, a bundle of their own beside the plug-in's.
    if(CORIEL_LV2_PRESETS_BUNDLE)
        get_filename_component(presets_bundle_name "${CORIEL_LV2_PRESETS_BUNDLE}" NAME)
        coriel_install_replacing("${coriel_${kind}_LV2}/${presets_bundle_name}" ${component})
        install(DIRECTORY "${CORIEL_LV2_PRESETS_BUNDLE}" DESTINATION "${coriel_${kind}_LV2}" COMPONENT ${component})
    endif()
endforeach()

# What a user's install takes from the build, and coriel-render, which
# scripts/install.sh renders the demo report with.
add_custom_target(coriel_user_files)
add_dependencies(coriel_user_files ${CORIEL_FORMAT_TARGETS} coriel_presets coriel-render)
