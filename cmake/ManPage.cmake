# coriel-render's manual page, made by help2man from the tool's own --help,
# which comes from the one declaration of its options (tools/render/Options.cpp):
# CORIEL_MAN_PAGE, coriel-render.1.gz in CORIEL_MAN_PAGE_DIR, made by the
# target coriel_man_page. A cross build's tool is run under its emulator,
# through a script of the tool's name (help2man names the page after the
# program it runs).
find_program(CORIEL_HELP2MAN help2man)
if(CORIEL_HELP2MAN)
    set(man_page "${CORIEL_MAN_PAGE_DIR}/coriel-render.1")
    set(CORIEL_MAN_PAGE "${man_page}.gz")
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator_words)
        set(described_tool "${CMAKE_BINARY_DIR}/emulated/coriel-render")
        file(GENERATE OUTPUT "${described_tool}"
            CONTENT "#!/bin/sh\nexec \"${emulator_words}\" \"$<TARGET_FILE:coriel-render>\" \"$@\"\n"
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
        set(described_tool "$<TARGET_FILE:coriel-render>")
    endif()
    add_custom_command(OUTPUT "${man_page}.gz"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CORIEL_MAN_PAGE_DIR}"
        COMMAND "${CORIEL_HELP2MAN}" --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
                "--name=render audio through a VST3 or LV2 effect as a DAW hosts it, and draw its stereo image"
                --output=${man_page} "${described_tool}"
        COMMAND gzip -9nf "${man_page}"
        DEPENDS coriel-render
        COMMENT "Writing coriel-render's manual page"
        VERBATIM)
    add_custom_target(coriel_man_page ALL DEPENDS "${man_page}.gz")
else()
    message(STATUS "coriel: no manual page for coriel-render: help2man is missing (scripts/setup.sh installs it)")
endif()
