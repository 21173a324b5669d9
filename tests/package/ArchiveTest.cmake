# The names every test of a package or an archive is given, and the test of a
# build's release archive (archive-test.sh: its install.sh run as a user and,
# in a sandbox, as root), for the native build's and the portable builds'.
set(package_names_environment
    "CORIEL_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "CORIEL_PACKAGE_NAME=${CORIEL_PACKAGE_NAME}"
    "CORIEL_PRODUCT_NAME=${CORIEL_PRODUCT_NAME}"
    "CORIEL_COMPANY_NAME=${CORIEL_COMPANY_NAME}"
    "CORIEL_VERSION=${PROJECT_VERSION}"
    "CORIEL_LV2_URI=${CORIEL_LV2_URI}"
    "CORIEL_PRESET_TABLE=${CORIEL_PRESET_TABLE}")
set(archive_test_environment ${package_names_environment} "CORIEL_MANUAL=${PROJECT_SOURCE_DIR}/docs/manual.md")

# coriel_add_archive_test(NAME): the test NAME of this build's archive.
function(coriel_add_archive_test name)
    add_test(NAME ${name} COMMAND bash "${PROJECT_SOURCE_DIR}/tests/package/archive-test.sh")
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${archive_test_environment}" TIMEOUT 600)
endfunction()
