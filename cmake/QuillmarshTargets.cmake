# Small helpers so that a library, a program or a test is a few declarative lines.

include(${CMAKE_CURRENT_LIST_DIR}/LayerCheck.cmake)

set(QM_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

function(qm_apply_common target)
  target_compile_options(${target} PRIVATE ${QM_WARNINGS})
  # The fault handler throws out of a faulting instruction; the code around it must be able to
  # unwind from any instruction, not only from calls.
  target_compile_options(${target} PRIVATE -fnon-call-exceptions)
  if(QM_SANITIZE)
    # A report ends the program, so it fails its test instead of printing and passing.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all)
  endif()
  if(QM_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                             -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# qm_add_library(Name SOURCES ... DEPENDS ... [PRIVATE_DEPENDS ...])
function(qm_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  qm_apply_common(${name})
  qm_register_layer(${name})
endfunction()

# qm_add_executable(name SOURCES ... DEPENDS ...)
function(qm_add_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  qm_apply_common(${name})
  qm_register_layer(${name})
endfunction()

# qm_add_test(tst_name SOURCES ... DEPENDS ... LABELS unit|gui|web|crash|net [NO_SANITIZE "reason"]
#             [NO_LEAK_CHECK "reason"] [TIMEOUT seconds])
# Every test runs in a fresh temporary profile (see tests/support) and offscreen. In the sanitizer
# run LeakSanitizer checks every test at exit, except what tests/lsan.supp lists (leaks of Qt,
# fontconfig and the web engine themselves) and tests marked NO_LEAK_CHECK.
function(qm_add_test name)
  cmake_parse_arguments(ARG "" "NO_SANITIZE;NO_LEAK_CHECK;TIMEOUT" "SOURCES;DEPENDS;LABELS" ${ARGN})
  if(QM_SANITIZE AND ARG_NO_SANITIZE)
    message(STATUS "Left out of the sanitizer run: ${name}: ${ARG_NO_SANITIZE}")
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE TestSupport Qt6::Test ${ARG_DEPENDS})
  qm_apply_common(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(ARG_NO_LEAK_CHECK)
    set(asan "detect_leaks=0")
    if(QM_SANITIZE)
      message(STATUS "Leak check off for ${name}: ${ARG_NO_LEAK_CHECK}")
    endif()
  else()
    set(asan "detect_leaks=1")
  endif()
  if("web" IN_LIST ARG_LABELS)
    # Chromium inside Qt WebEngine deletes some of its own objects through a pointer to a smaller
    # type when a page goes (in ~WebContentsAdapter); that check stays on for every other test.
    string(APPEND asan ":new_delete_type_mismatch=0")
  endif()
  # A UBSan report says where it came from only with its stack.
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu;QTEST_DISABLE_STACK_DUMP=1;CRASHGUARD_NO_UI=1;ASAN_OPTIONS=${asan};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
