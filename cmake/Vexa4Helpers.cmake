# Warnings as errors for our own code.
function(vexa4_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Sources include each other by their folder from the top of the tree, e.g.
# "devicelib/measurement.h". vexa4_library(target) gives a library of ours
# that path for itself and for everything that links it, and the warnings.
# Executables get the path from the libraries they link (tests and
# benchmarks from their helpers); which folder may include which is
# README.md's folder table, checked by scripts/check-layers.py.
function(vexa4_library target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    else()
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
        vexa4_warnings(${target})
    endif()
endfunction()

# vexa4_add_test(NAME n SOURCES ... [LIBS ...] [LABELS unit|widget|e2e|files]
#                [TIMEOUT s] [QT_CORE | WIDGETS | XVFB] [ENVIRONMENT K=V ...])
# One GoogleTest executable registered as one CTest test.
# QT_CORE: main() runs the tests inside a QCoreApplication.
# WIDGETS: main() runs them inside a QApplication (offscreen); the test is
#          skipped when the widget targets are not built.
# XVFB:    as WIDGETS, but on the xcb platform of a private X server:
#          tests/support/xvfb_test.sh runs the executable under
#          `xvfb-run --auto-servernum` with a fresh XDG_RUNTIME_DIR, the ASan
#          options the X libraries need and the xcb leak suppressions
#          (tests/support/lsan-xcb.supp); it fails when xvfb-run is missing.
function(vexa4_add_test)
    cmake_parse_arguments(T "WIDGETS;QT_CORE;XVFB" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    if(T_XVFB)
        set(T_WIDGETS TRUE)
    endif()
    if(T_WIDGETS AND NOT VEXA4_WITH_WIDGETS)
        return()
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_WIDGETS)
        set(main_lib vexa4_test_main_widgets)
        # Qt 5's offscreen platform plugin never frees its screen: suppress
        # that leak only (full unwinding puts the plugin on the stack, Qt is
        # built without frame pointers). Ignored without the sanitizers.
        # Under Xvfb the script gives the xcb suppressions instead.
        if(NOT T_XVFB)
            list(APPEND T_ENVIRONMENT
                "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-offscreen.supp:fast_unwind_on_malloc=0")
        endif()
    elseif(T_QT_CORE)
        set(main_lib vexa4_test_main_core)
    else()
        set(main_lib GTest::gtest_main)
    endif()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${main_lib} GTest::gtest GTest::gmock Threads::Threads)
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    vexa4_warnings(${T_NAME})
    if(T_XVFB)
        add_test(NAME ${T_NAME}
            COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/xvfb_test.sh
                ${PROJECT_SOURCE_DIR}/tests/support/lsan-xcb.supp $<TARGET_FILE:${T_NAME}>)
        set(platform xcb)
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
        set(platform offscreen)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        LABELS "${T_LABELS}"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=${platform};${T_ENVIRONMENT}")
endfunction()
