# Prints the build folder of a configure preset of CMakePresets.json (its
# binaryDir, or the one it inherits), for the scripts, which take their build
# folders from the presets:
#   cmake -D PRESET=<name> -P cmake/ConfigureBuildFolder.cmake
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(READ "${source_dir}/CMakePresets.json" presets)
string(JSON preset_count LENGTH "${presets}" configurePresets)
math(EXPR last_preset "${preset_count} - 1")

# The index of the configure preset called NAME.
function(preset_index name out_var)
    foreach(index RANGE ${last_preset})
        string(JSON candidate GET "${presets}" configurePresets ${index} name)
        if(candidate STREQUAL name)
            set(${out_var} ${index} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "CMakePresets.json has no configure preset '${name}'")
endfunction()

set(name "${PRESET}")
set(folder "")
while(NOT folder)
    preset_index("${name}" index)
    string(JSON folder ERROR_VARIABLE no_folder GET "${presets}" configurePresets ${index} binaryDir)
    if(no_folder)
        set(folder "")
        # Presets here inherit from one preset each.
        string(JSON name GET "${presets}" configurePresets ${index} inherits)
    endif()
endwhile()

string(REPLACE "\${sourceDir}" "${source_dir}" folder "${folder}")
string(REPLACE "\${presetName}" "${PRESET}" folder "${folder}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${folder}")
