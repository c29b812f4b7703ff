# Shared build settings and one helper each for a library, a test and a benchmark.

set(VELMORA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wno-sign-conversion -Wimplicit-fallthrough)
if(VELMORA_WERROR)
    list(APPEND VELMORA_WARNINGS -Werror)
endif()

if(VELMORA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(VELMORA_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# velmora_target_defaults(target): warnings for our own code.
function(velmora_target_defaults target)
    target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
endfunction()

# velmora_shared_library(target): a library the program and its plug-ins share (one copy per
# process), versioned and installed into the program folder beside the programs.
function(velmora_shared_library target)
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    install(TARGETS ${target} LIBRARY DESTINATION ${VELMORA_PROGRAM_INSTALL_DIR} NAMELINK_SKIP)
endfunction()

# velmora_add_test(NAME SOURCES ... LIBS ... [LABELS LABEL])
# One GoogleTest executable; each TEST becomes its own ctest entry.
include(GoogleTest)
function(velmora_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    velmora_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # A scratch data folder, so that no test writes into the user's own (the test script also
    # sets QT_QPA_PLATFORM=offscreen for widget tests).
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "VELMORA_HOME=${PROJECT_BINARY_DIR}/test-home")
endfunction()

# velmora_add_bench(NAME SOURCES ... LIBS ...): a benchmark program, never run by ctest.
function(velmora_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    velmora_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# velmora_precompile_headers(target KIND): precompiles the Qt (and, for tests, GoogleTest)
# headers that most of a Qt-heavy target's files include; KIND is qt_core, qt_widgets,
# test_core or test_widgets (cmake/pch/KIND.h). -DVELMORA_PCH=OFF turns it off.
option(VELMORA_PCH "Precompile the Qt headers of the Qt-heavy targets" ON)
function(velmora_precompile_headers target kind)
    if(VELMORA_PCH)
        target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${kind}.h)
    endif()
endfunction()
