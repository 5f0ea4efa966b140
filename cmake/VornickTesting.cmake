# vornick_add_test(tst_name SOURCES a.cpp ... LIBS lib ... LABEL subsystem)
# One Qt Test executable per class or area. Tests run headless and find
# their fixtures through VORNICK_TEST_DATA (the data/ folder beside them).
function(vornick_add_test name)
    cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    target_compile_definitions(${name} PRIVATE
        VORNICK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
        VORNICK_BINARY_DIR="${PROJECT_BINARY_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${T_LABEL}"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# vornick_add_bench(bench_name SOURCES a.cpp ... LIBS lib ...)
# Benchmarks are plain programs that print their figures; ctest never runs them.
# The target `benchmarks` builds them all; scripts/bench.sh builds and runs
# them in release form.
function(vornick_add_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES} ${PROJECT_SOURCE_DIR}/bench/buildnote.cpp)
    target_link_libraries(${name} PRIVATE ${B_LIBS})
    if(VORNICK_SANITIZE)
        target_compile_definitions(${name} PRIVATE VORNICK_BENCH_SANITIZED)
    endif()
    add_dependencies(benchmarks ${name})
endfunction()
