# Helpers shared by every folder's CMakeLists.txt.
#
# bbs_production_code(TARGET): the stricter warnings for code that ships.
# Tests are left out of -Wshadow: their fixtures name constructor
# parameters after the members they set.
function(bbs_production_code target)
  target_compile_options(${target} PRIVATE -Wshadow)
endfunction()

# bbs_installed_program(TARGET): a program that is installed and run by the
# operator. The C++ runtime goes into it: loading and relocating the shared
# one was a third of its start-up, paid on every run. Not under the
# sanitizers, whose runtime stands in for parts of it.
function(bbs_installed_program target)
  if(NOT BBS_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
#
# bbs_module(NAME LIBS...): the folder's static library from its *.cpp files,
# leaving out *_test.cpp and *_fuzz.cpp; and, when tests are built, NAME_tests
# from its *_test.cpp files, run through ctest.
function(bbs_module name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz)\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARGN})
  bbs_production_code(${name})
  if(BBS_TESTS)
    bbs_tests(${name}_tests ${name})
  endif()
endfunction()

# bbs_test_libraries(NAME LIBS...): the test-only libraries (tests/) that
# NAME's unit tests use besides NAME itself.
function(bbs_test_libraries name)
  if(TARGET ${name}_tests)
    target_link_libraries(${name}_tests PRIVATE ${ARGN})
  endif()
endfunction()

# bbs_tests(TARGET LIBS...): a GoogleTest program from the folder's *_test.cpp.
function(bbs_tests target)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    add_executable(${target} ${tests})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest_main GTest::gmock)
    target_compile_definitions(${target} PRIVATE
      BBS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      BBS_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# bbs_fuzz_target(NAME SOURCE CORPUS_DIR LIBS...): a libFuzzer target under
# clang, a corpus replayer elsewhere. Either way ctest runs it briefly
# (BBS_FUZZ_SECONDS), so that make test stays quick, and the `fuzz` target
# runs it for long (BBS_FUZZ_LONG_SECONDS) when asked: make fuzz.
#
# libFuzzer writes what it finds into the first corpus folder and may delete
# inputs there, so a folder in the build tree comes first and the seeds under
# version control are only read. The fuzzed libraries' sources are compiled
# into the target itself, so that libFuzzer sees their branches and
# AddressSanitizer their memory; their own dependencies are linked as usual.
function(bbs_fuzz_target name source corpus)
  set(work_corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${work_corpus})
  if(BBS_LIBFUZZER)
    set(sources ${source})
    set(dependencies "")
    foreach(library ${ARGN})
      get_target_property(library_sources ${library} SOURCES)
      get_target_property(library_dependencies ${library} LINK_LIBRARIES)
      list(APPEND sources ${library_sources})
      if(library_dependencies)
        list(APPEND dependencies ${library_dependencies})
      endif()
    endforeach()
    add_executable(${name} ${sources})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
    target_link_libraries(${name} PRIVATE ${dependencies})
    set(limits -rss_limit_mb=2048 -timeout=10)
    set(run_args -max_total_time=${BBS_FUZZ_SECONDS} ${limits} ${work_corpus} ${corpus})
    set(long_run_args -max_total_time=${BBS_FUZZ_LONG_SECONDS} ${limits} ${work_corpus} ${corpus})
  else()
    add_executable(${name} ${source} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN})
    set(run_args ${corpus})
    set(long_run_args ${corpus})
  endif()
  if(BBS_TESTS)
    add_test(NAME ${name}_bounded_run COMMAND ${name} ${run_args}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}_bounded_run PROPERTIES TIMEOUT 300)
  endif()
  if(NOT TARGET fuzz)
    add_custom_target(fuzz)
  endif()
  add_custom_target(${name}_long_run COMMAND ${name} ${long_run_args}
                    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} USES_TERMINAL)
  add_dependencies(fuzz ${name}_long_run)
endfunction()
