# The Debian package a musician installs: the install() rules of the system's
# kind (cmake/Install.cmake) with the tool and the documents added here,
# packed by CPack's DEB generator (scripts/package.sh runs it on the build).
# CPack works from the build that the tests already made, and from the facts
# this build states once (name, maker, version, description); Debian's own
# tools would need a debian/ folder stating them again and a clean rebuild of
# everything. The run-time dependencies are computed by dpkg-shlibdeps from
# what the bundle and coriel-render link.
#
#   components plugin-<format>, presets          the bundles and the factory presets (cmake/Install.cmake)
#   tool: /usr/bin/coriel-render, /usr/share/man/man1/   the render tool and its manual page
#   docs: /usr/share/doc/<package>/              README, user manual with pictures, changelog, copyright

string(TOLOWER "${CORIEL_PRODUCT_NAME}" CORIEL_PACKAGE_NAME)
string(REPLACE " " "-" CORIEL_PACKAGE_NAME "${CORIEL_PACKAGE_NAME}")
set(CORIEL_PACKAGE_MAINTAINER "${CORIEL_COMPANY_NAME} <packages@tolvaudiolab.com>"
    CACHE STRING "The package's Maintainer field: a name and a mail address")

set(package_doc_dir "share/doc/${CORIEL_PACKAGE_NAME}")
set(package_work "${CMAKE_BINARY_DIR}/package-files")

install(TARGETS coriel-render RUNTIME DESTINATION bin COMPONENT tool)

# The manual page, made by help2man from coriel-render's own --help, which
# comes from the one declaration of its options (tools/render/Options.cpp).
find_program(CORIEL_HELP2MAN help2man)
if(CORIEL_HELP2MAN)
    set(man_page "${package_work}/coriel-render.1")
    # help2man runs the program it is given: in a cross build, a script of
    # the tool's name that runs it under the emulator.
    set(help_program "$<TARGET_FILE:coriel-render>")
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        set(help_program "${package_work}/emulated/coriel-render")
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "' '" emulator_words)
        file(GENERATE OUTPUT "${help_program}"
            CONTENT "#!/bin/sh\nexec '${emulator_words}' '$<TARGET_FILE:coriel-render>' \"$@\"\n"
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
    add_custom_command(OUTPUT "${man_page}.gz"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${package_work}"
        COMMAND "${CORIEL_HELP2MAN}" --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
                "--name=render audio through a VST3 or LV2 effect as a DAW hosts it, and draw its stereo image"
                --output=${man_page} ${help_program}
        COMMAND gzip -9nf "${man_page}"
        DEPENDS coriel-render
        COMMENT "Writing coriel-render's manual page"
        VERBATIM)
    add_custom_target(coriel_man_page ALL DEPENDS "${man_page}.gz")
    install(FILES "${man_page}.gz" DESTINATION share/man/man1 COMPONENT tool)
else()
    message(STATUS "coriel: no manual page for coriel-render: help2man is missing (scripts/setup.sh installs it)")
endif()

# What Debian wants beside every package's files: the changelog of a native
# package (this one version) and the copyright, both in the documentation folder.
# Dated by the sources, not by the configure that wrote it: SOURCE_DATE_EPOCH,
# else the last commit's time, so a package made again from the same build
# is the same bytes.
set(source_date "$ENV{SOURCE_DATE_EPOCH}")
if(NOT source_date)
    execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
        OUTPUT_VARIABLE source_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(configure_date "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${source_date}")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${configure_date}")
file(WRITE "${package_work}/changelog"
    "${CORIEL_PACKAGE_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * ${CORIEL_PRODUCT_NAME} ${PROJECT_VERSION}.\n\n"
    " -- ${CORIEL_PACKAGE_MAINTAINER}  ${changelog_date}\n")
add_custom_command(OUTPUT "${package_work}/changelog.gz"
    COMMAND gzip -9nkf "${package_work}/changelog"
    DEPENDS "${package_work}/changelog"
    VERBATIM)
add_custom_target(coriel_changelog ALL DEPENDS "${package_work}/changelog.gz")
install(FILES "${package_work}/changelog.gz" "${PROJECT_SOURCE_DIR}/cmake/copyright"
        DESTINATION "${package_doc_dir}" COMPONENT docs)

# The README and the user manual with its pictures, in the folders their
# links expect.
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${package_doc_dir}" COMPONENT docs)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs" DESTINATION "${package_doc_dir}" COMPONENT docs)

# Everything the package holds that the build makes (scripts/package.sh and
# the package test build it).
add_custom_target(coriel_package_files)
add_dependencies(coriel_package_files ${CORIEL_FORMAT_TARGETS} coriel-render coriel_presets coriel_changelog)
if(TARGET coriel_man_page)
    add_dependencies(coriel_package_files coriel_man_page)
endif()

# The package's own text: the README's opening paragraph describes it.
file(READ "${PROJECT_SOURCE_DIR}/README.md" readme_text)
string(REGEX MATCH "\n\n([^\n]+\n)+" package_long_description "${readme_text}")
string(STRIP "${package_long_description}" package_long_description)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${CORIEL_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${CORIEL_COMPANY_NAME}")
# The summary names the formats the package holds.
list(JOIN CORIEL_FORMATS " and " package_formats)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION} (${package_formats})")
set(CPACK_PACKAGE_DESCRIPTION "${package_long_description}")
set(CPACK_PACKAGE_CONTACT "${CORIEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The system's components, each installed into the one package; the
# framework's own install rules and a user's install stay out.
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(component IN LISTS CORIEL_SYSTEM_COMPONENTS ITEMS tool docs)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR}" "${PROJECT_NAME}" ${component} /)
endforeach()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's package is for the architecture Debian names its target,
# where CPack would take this machine's (dpkg-shlibdeps reads the target from
# the binaries and finds its libraries among the multiarch ones installed).
if(CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg-architecture --host-type "${CMAKE_LIBRARY_ARCHITECTURE}" --query DEB_HOST_ARCH
        OUTPUT_VARIABLE CORIEL_DEBIAN_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${CORIEL_DEBIAN_ARCH}")
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
# CPack would otherwise build every target (the tests too) before packing;
# scripts/package.sh builds what the package holds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
