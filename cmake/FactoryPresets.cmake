# The factory presets: the starting settings of the user manual, saved by
# the plug-in itself, for each format a host lists presets of: .vstpreset
# files, and where the LV2 is built, an LV2 preset bundle. Their one
# statement is the manual's table (docs/manual.md, "| preset | for |
# <control> ..."): a row per preset, a column per control headed by the name
# a host shows, each cell a value in the control's own units as the plug-in
# shows it, or "default" for a new instance's value. coriel-render hosts the
# built plug-in, sets each cell as a user types it and saves the state, so a
# preset holds exactly what the plug-in makes of the table.
#
# Out: CORIEL_PRESETS_DIR, laid out as VST3 hosts look for presets
# (<maker>/<plug-in>/<name>.vstpreset); CORIEL_LV2_PRESETS_BUNDLE, the LV2
# preset bundle (a manifest and <name>.ttl a preset, each holding the
# control ports' values and the plug-in's own state); and CORIEL_PRESET_TABLE, the table as read here
# ("name<TAB>Control=cell<TAB>..." a line) for the tests.

set(coriel_manual "${PROJECT_SOURCE_DIR}/docs/manual.md")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${coriel_manual}")

file(READ "${coriel_manual}" manual_text)
string(REGEX MATCH "\n\\| preset \\| for \\|[^\n]*\n\\|[-|]+\n(\\|[^\n]*\n)+" preset_table "${manual_text}")
if(NOT preset_table)
    message(FATAL_ERROR "docs/manual.md has no table of starting settings (a header '| preset | for | ...')")
endif()

# A table row's cells, trimmed: "| a | b |" gives "a;b".
function(coriel_table_cells line out_var)
    string(REGEX REPLACE "^\\|(.*)\\|$" "\\1" line "${line}")
    string(REPLACE "|" ";" cells "${line}")
    set(trimmed "")
    foreach(cell IN LISTS cells)
        string(STRIP "${cell}" cell)
        list(APPEND trimmed "${cell}")
    endforeach()
    set(${out_var} "${trimmed}" PARENT_SCOPE)
endfunction()

string(STRIP "${preset_table}" preset_table)
string(REPLACE "\n" ";" table_lines "${preset_table}")
list(POP_FRONT table_lines header_line)
list(POP_FRONT table_lines)  # the |---| line
coriel_table_cells("${header_line}" controls)
list(REMOVE_AT controls 0 1)  # "preset" and "for"

set(CORIEL_PRESETS_DIR "${CMAKE_BINARY_DIR}/presets")
set(CORIEL_PRESET_TABLE "${CMAKE_BINARY_DIR}/factory-presets.txt")
set(preset_folder "${CORIEL_PRESETS_DIR}/${CORIEL_COMPANY_NAME}/${CORIEL_PRODUCT_NAME}")
set(preset_work "${CMAKE_BINARY_DIR}/preset-renders")
set(preset_files "")
set(table_text "")

# The LV2 presets are a bundle of their own beside the plug-in's; each preset's URI is its file's, as in the presets LV2
# hosts save, and the manifest tells hosts which plug-in each is for.
if(TARGET Coriel_LV2)
    set(CORIEL_LV2_PRESETS_BUNDLE "${CMAKE_BINARY_DIR}/lv2-presets/${CORIEL_PRODUCT_NAME} Presets.lv2")
    # The property under which the LV2 keeps the plug-in's state, defined
    # for the schema check's sake.
    string(CONCAT lv2_manifest_text "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdf:  <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
        "<${CORIEL_LV2_URI}:StateString>\n\ta rdf:Property ;\n\trdfs:label \"${CORIEL_PRODUCT_NAME} state\" .\n")
endif()

foreach(line IN LISTS table_lines)
    coriel_table_cells("${line}" cells)
    list(POP_FRONT cells name)
    list(POP_FRONT cells)  # what the preset is for: the manual's reader's business
    list(LENGTH cells cell_count)
    list(LENGTH controls control_count)
    if(NOT cell_count EQUAL control_count)
        message(FATAL_ERROR "docs/manual.md: the starting setting '${name}' has ${cell_count} values for ${control_count} controls")
    endif()

    set(settings "")
    set(table_line "${name}")
    foreach(control value IN ZIP_LISTS controls cells)
        string(APPEND table_line "\t${control}=${value}")
        if(NOT value STREQUAL "default")
            list(APPEND settings --set "${control}=${value}")
        endif()
    endforeach()
    string(APPEND table_text "${table_line}\n")

    # The preset is saved from a render of the built-in demo, which is then
    # thrown away: coriel-render saves the state it renders with.
    set(preset "${preset_folder}/${name}.vstpreset")
    set(render "${preset_work}/${name}.wav")
    add_custom_command(OUTPUT "${preset}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${preset_folder}" "${preset_work}"
        COMMAND coriel-render --demo "${render}" --plugin "${CORIEL_VST3_BUNDLE}" ${settings}
                --save-state "${preset}"
        COMMAND "${CMAKE_COMMAND}" -E rm -f "${render}"
        DEPENDS coriel-render Coriel_VST3 "${coriel_manual}"
        COMMENT "Writing the factory preset '${name}'"
        VERBATIM)
    list(APPEND preset_files "${preset}")

    if(CORIEL_LV2_PRESETS_BUNDLE)
        set(lv2_preset "${CORIEL_LV2_PRESETS_BUNDLE}/${name}.ttl")
        set(lv2_render "${preset_work}/${name}-lv2.wav")
        # An LV2 host shows the parameters as plain numbers, not in the
        # plug-in's units as the table gives them: the LV2 instance takes its
        # settings from the VST3 preset just written, whose state the
        # plug-in made of the table, and saves them as it keeps them.
        add_custom_command(OUTPUT "${lv2_preset}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${CORIEL_LV2_PRESETS_BUNDLE}" "${preset_work}"
            COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:coriel-render>
                    --demo "${lv2_render}" --plugin "$<TARGET_FILE_DIR:Coriel_LV2>" --preset "${preset}" --save-state "${lv2_preset}"
            COMMAND "${CMAKE_COMMAND}" -E rm -f "${lv2_render}"
            DEPENDS coriel-render Coriel_LV2 "${preset}"
            COMMENT "Writing the LV2 factory preset '${name}'"
            VERBATIM)
        list(APPEND preset_files "${lv2_preset}")

        string(REPLACE "%" "%25" preset_reference "${name}.ttl")
        string(REPLACE " " "%20" preset_reference "${preset_reference}")
        string(APPEND lv2_manifest_text "\n<${preset_reference}>\n\ta pset:Preset ;\n\tlv2:appliesTo <${CORIEL_LV2_URI}> ;\n"
               "\trdfs:label \"${name}\" ;\n\trdfs:seeAlso <${preset_reference}> .\n")
    endif()
endforeach()

# The manifest goes into the bundle with the presets it names, once they are
# all written: a bundle whose manifest names presets it lacks lists presets
# that fail to load (hosts read the manifest alone when they list them).
if(CORIEL_LV2_PRESETS_BUNDLE)
    set(lv2_manifest "${CORIEL_LV2_PRESETS_BUNDLE}/manifest.ttl")
    file(GENERATE OUTPUT "${preset_work}/manifest.ttl" CONTENT "${lv2_manifest_text}")
    # A manifest an earlier configure wrote into the bundle, before its presets.
    set(lv2_preset_files ${preset_files})
    list(FILTER lv2_preset_files INCLUDE REGEX "\\.ttl$")
    foreach(lv2_preset IN LISTS lv2_preset_files)
        if(NOT EXISTS "${lv2_preset}")
            file(REMOVE "${lv2_manifest}")
        endif()
    endforeach()
    add_custom_command(OUTPUT "${lv2_manifest}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${preset_work}/manifest.ttl" "${lv2_manifest}"
        DEPENDS "${preset_work}/manifest.ttl" ${lv2_preset_files}
        VERBATIM)
    list(APPEND preset_files "${lv2_manifest}")
endif()

file(WRITE "${CORIEL_PRESET_TABLE}" "${table_text}")
add_custom_target(coriel_presets ALL DEPENDS ${preset_files})
