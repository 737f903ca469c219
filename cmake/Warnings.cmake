# One place for warnings and sanitizers: every target of ours calls ostrevan_setup_target().
function(ostrevan_setup_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Woverloaded-virtual)
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
                                               QT_NO_KEYWORDS QT_NO_FOREACH)
  # Every sanitized program carries the runtime's default options, so that running one by hand
  # reports the same way as under ctest.
  if(OSTREVAN_SANITIZE OR OSTREVAN_FUZZ OR OSTREVAN_TSAN)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/SanitizerDefaults.cpp)
    endif()
  endif()
endfunction()

# Sanitizers and libFuzzer's coverage are switched on for every target (the core, the window, the
# tests and the fuzz targets), so set them before any target is made.
if(OSTREVAN_SANITIZE OR OSTREVAN_FUZZ)
  if(OSTREVAN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(FATAL_ERROR "OSTREVAN_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # Coverage for libFuzzer in all code; only the fuzz targets link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a program with AddressSanitizer, hence a build of its own. Qt's
# libraries are not instrumented; cmake/tsan.supp names the few of their internals it misreads.
if(OSTREVAN_TSAN)
  if(OSTREVAN_SANITIZE OR OSTREVAN_FUZZ)
    message(FATAL_ERROR "OSTREVAN_TSAN cannot be combined with OSTREVAN_SANITIZE or OSTREVAN_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(OSTREVAN_TSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/tsan.supp")
endif()
