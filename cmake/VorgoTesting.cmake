# vorgo_add_test(NAME SOURCES ... LIBS ...)
# Each test executable lives in its own bin folder, so that its installation root (the
# parent of that folder) is private: tests may write etc/, usr/ and var/ there freely.
# Tests of one executable share that root and so never run at the same time.
function(vorgo_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE testsupport ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testroots/${name}/bin)
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES RESOURCE_LOCK ${name} TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VORGO_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
