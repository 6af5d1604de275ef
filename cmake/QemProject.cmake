# Shared build rules of the project: compiler settings, the packages every
# folder may link, and the qem_* functions through which folders declare
# their libraries, programs, tests, fuzz targets and benchmarks.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)   # static folder libraries end up in shared deliverables
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1")

# Pixel and colour results are specified bit for bit: no contraction into FMA,
# never fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math
                    -Wall -Wextra -Wno-unused-parameter
                    -Werror=format-security -Werror=return-type)

# Test code is compiled for compile time, not speed: the test programs' own
# sources (the test cases, their fixtures and helpers) and the seed replay
# programs of the fuzz targets are compiled with QEM_TEST_CODE_OPT, -Og by
# default, which the compiler goes through in about half the time of -O2,
# while the tests spend most of their time in the code under test. That
# code (the libraries and programs), the test support libraries under
# testing/ and the benchmarks keep -O2, and so does a test program declared
# OPTIMIZED (qem_test), whose tests run longer at -Og than it saves. The
# flag comes after the build type's -O2 on the compile line, so it is the one
# that counts; the build type's -g1 and every warning flag stay as they are,
# and a Debug build (-O0) is left alone. An empty value compiles test code
# with the build type's flags as well.
set(QEM_TEST_CODE_OPT "-Og" CACHE STRING
    "Optimisation flag of the test programs' own sources (empty: the build type's)")
function(qem_test_code_options target)
  if(QEM_TEST_CODE_OPT)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:${QEM_TEST_CODE_OPT}>)
  endif()
endfunction()

# Executables are linked with QEM_LINKER (-fuse-ld=<name>), gold by default:
# it comes with binutils and links our programs and test programs in about a
# third of the CPU time of the default linker (ld.bfd), most of it in reading
# the static folder libraries and their debug information. An empty value
# keeps the compiler's default linker.
set(QEM_LINKER "gold" CACHE STRING "Linker of the executables, as in -fuse-ld=<name> (empty: the compiler's default)")
if(QEM_LINKER)
  include(CheckLinkerFlag)
  string(MAKE_C_IDENTIFIER "QEM_HAVE_LD_${QEM_LINKER}" qem_have_linker)
  check_linker_flag(CXX "-fuse-ld=${QEM_LINKER}" ${qem_have_linker})
  if(NOT ${qem_have_linker})
    message(FATAL_ERROR "QEM_LINKER=${QEM_LINKER}: the compiler cannot link with -fuse-ld=${QEM_LINKER}")
  endif()
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -fuse-ld=${QEM_LINKER}")
endif()

# ccache with the source root as base dir, so that clones in other folders
# share one cache.
find_program(QEM_CCACHE ccache)
if(QEM_CCACHE)
  set(qem_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros ${QEM_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${qem_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${qem_launcher})
endif()

if(QEM_SANITIZE)
  add_compile_options(-fsanitize=${QEM_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QEM_SANITIZE})
endif()

# In a sanitizer build every program carries the sanitizers' default
# options and the ThreadSanitizer suppressions of scripts/sanitizers/tsan.supp
# (cmake/SanitizerDefaults.c.in), and under ThreadSanitizer the annotations
# of Qt's locks (cmake/SanitizerQt.c): a program run by a test, by CTest
# or by hand gets them whatever its caller's environment holds. The objects
# go into every executable target once all exist.
if(QEM_SANITIZE)
  file(READ ${PROJECT_SOURCE_DIR}/scripts/sanitizers/tsan.supp qem_tsan_text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/sanitizers/tsan.supp)
  string(REPLACE "\\" "\\\\" qem_tsan_text "${qem_tsan_text}")
  string(REPLACE "\"" "\\\"" qem_tsan_text "${qem_tsan_text}")
  string(REPLACE "\n" "\\n\"\n           \"" qem_tsan_text "${qem_tsan_text}")
  set(QEM_TSAN_SUPPRESSIONS "\"${qem_tsan_text}\"")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.c.in ${PROJECT_BINARY_DIR}/sanitizer/SanitizerDefaults.c
                 @ONLY)
  set(qem_sanitizer_sources ${PROJECT_BINARY_DIR}/sanitizer/SanitizerDefaults.c)
  if(QEM_SANITIZE MATCHES "thread")
    # Our calls of Qt's lock functions, told to ThreadSanitizer (the file
    # says why).
    list(APPEND qem_sanitizer_sources ${PROJECT_SOURCE_DIR}/cmake/SanitizerQt.c)
  endif()
  add_library(qem_sanitizer_defaults OBJECT ${qem_sanitizer_sources})
  function(qem_sanitizer_pass)
    qem_collect_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:qem_sanitizer_defaults>)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qem_sanitizer_pass)
endif()

if(QEM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QEM_FUZZ=ON needs clang: configure with CC=clang CXX=clang++")
  endif()
  # Every target of the tree, not only the fuzz targets, is built with
  # AddressSanitizer and UndefinedBehaviorSanitizer; undefined behaviour ends
  # the program, so that the fuzzer reports it as a crash.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# With sanitizers the runtime is part of the program, not of each shared
# library: a shared library cannot insist that every symbol resolves when it
# is linked.
if(QEM_FUZZ OR QEM_SANITIZE)
  set(QEM_NO_UNDEFINED "")
else()
  set(QEM_NO_UNDEFINED "-Wl,--no-undefined")
endif()

# ---------------------------------------------------------------------------
# Packages (installed by scripts/deps, the single list of dependencies).
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets OpenGL Xml Network Test)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
                  libavcodec libavformat libavutil libswscale libswresample)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET GLOBAL openal)
if(QEM_BENCH)
  find_package(benchmark REQUIRED)
endif()
include(GoogleTest)

# ---------------------------------------------------------------------------
# Unity builds. Every library, program and test program compiles its C++
# files in batches of QEM_UNITY_BATCH: one translation unit per batch that
# includes the files by their path from the source root, so that the heavy
# headers (the standard library, GoogleTest, Qt) are parsed and their inline
# code is generated once per batch instead of once per file. The batch files
# (build/unity/<target>/) hold no absolute path, so ccache (base dir) still
# shares results between clones in different folders. A file that cannot
# share a translation unit with the others of its target goes into
# QEM_UNITY_ALONE (cmake/QemUnity.cmake) and compiles on its own; a target in
# QEM_UNITY_OFF compiles file by file. -DQEM_UNITY=OFF compiles every file on
# its own. The batches are checked with g++: the clang fuzz build compiles
# file by file.
if(QEM_FUZZ)
  set(qem_unity_default OFF)
else()
  set(qem_unity_default OFF)
endif()
option(QEM_UNITY "Compile each target's C++ files in batches (unity build)" ${qem_unity_default})
set(QEM_UNITY_BATCH 8 CACHE STRING "C++ files per unity batch")
option(QEM_PCH "Test programs share one precompiled header of GoogleTest" OFF)
if(QEM_PCH AND (QEM_FUZZ OR QEM_SANITIZE))
  message(STATUS "QEM_PCH is for the plain g++ build: the fuzz and sanitizer builds compile without it")
  set(QEM_PCH OFF)
endif()

include(QemUnity)   # QEM_UNITY_ALONE and QEM_UNITY_OFF

# Records the target for the unity pass at the end of the configuration,
# when every target exists: a file that two targets of one folder compile is
# left out of the batches, since the property that takes it out of the
# ordinary compile belongs to the folder, not to the target.
function(qem_unity target)
  if(QEM_UNITY AND NOT target IN_LIST QEM_UNITY_OFF)
    set_property(GLOBAL APPEND PROPERTY QEM_UNITY_TARGETS ${target})
  endif()
endfunction()

# The C++ files of target that exist in the source tree, as absolute paths.
function(qem_unity_sources target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(result "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
    if(rel MATCHES "^\\.\\./" OR NOT EXISTS ${path})
      continue()
    endif()
    get_source_file_property(generated ${path} DIRECTORY ${dir} GENERATED)
    if(NOT generated)
      list(APPEND result ${path})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Writes the batch of target that includes the files in the list batch,
# named after its first file; appends the batch file to the list in
# files_out and its members to the list in members_out. A batch of fewer
# than two files is not written.
function(qem_unity_write_batch target batch files_out members_out)
  list(LENGTH batch count)
  if(count LESS 2)
    return()
  endif()
  list(GET batch 0 first)
  string(MAKE_C_IDENTIFIER "${first}" name)
  set(text "")
  foreach(rel IN LISTS batch)
    string(APPEND text "#include \"${rel}\"\n")
  endforeach()
  set(file ${PROJECT_BINARY_DIR}/unity/${target}/${name}.cpp)
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
  set(${files_out} ${${files_out}} ${file} PARENT_SCOPE)
  set(${members_out} ${${members_out}} ${batch} PARENT_SCOPE)
endfunction()

function(qem_unity_pass)
  get_property(targets GLOBAL PROPERTY QEM_UNITY_TARGETS)
  # How many targets of each folder compile each file.
  set(dirs "")
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    list(APPEND dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(shared "")
  foreach(dir IN LISTS dirs)
    get_property(folder_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(seen "")
    foreach(t IN LISTS folder_targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      qem_unity_sources(${t} files)
      list(REMOVE_DUPLICATES files)
      foreach(f IN LISTS files)
        if(f IN_LIST seen)
          list(APPEND shared ${f})
        else()
          list(APPEND seen ${f})
        endif()
      endforeach()
    endforeach()
  endforeach()

  # Batches are cut where a file's name says so, not by counting: with the
  # target's C++ files sorted by path, a file opens a new batch when the
  # hash of its path falls on a multiple of QEM_UNITY_BATCH (or when twice
  # that many files passed since the last cut). Files that compile alone
  # take part in the cuts as well. A file added to a target therefore joins
  # one batch or splits one, and a file taken out leaves the others where
  # they were: two files that never met do not meet because a third came or
  # went (save in a run of files that reached the upper bound), so a clash
  # of file-local names shows up in the change that adds the clashing file.
  # A batch is named after its first file, so that the other batches keep
  # their objects; a batch of one file is no batch: the file compiles on its
  # own.
  math(EXPR batch_max "${QEM_UNITY_BATCH} * 2")
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    qem_unity_sources(${target} files)
    set(all "")
    set(alone "")
    foreach(path IN LISTS files)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
      list(APPEND all ${rel})
      get_source_file_property(options ${path} DIRECTORY ${dir} COMPILE_OPTIONS)
      get_source_file_property(defs ${path} DIRECTORY ${dir} COMPILE_DEFINITIONS)
      get_source_file_property(flags ${path} DIRECTORY ${dir} COMPILE_FLAGS)
      if(path IN_LIST shared OR rel IN_LIST QEM_UNITY_ALONE OR options OR defs OR flags)
        list(APPEND alone ${rel})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES all)
    list(SORT all)
    set(batch_files "")
    set(batched "")
    set(batch "")
    set(run 0)
    foreach(rel IN LISTS all)
      string(MD5 hash "${rel}")
      string(SUBSTRING "${hash}" 0 6 hash)
      math(EXPR cut "0x${hash} % ${QEM_UNITY_BATCH}")
      if(run GREATER 0 AND (cut EQUAL 0 OR run EQUAL batch_max))
        qem_unity_write_batch(${target} "${batch}" batch_files batched)
        set(batch "")
        set(run 0)
      endif()
      math(EXPR run "${run} + 1")
      if(NOT rel IN_LIST alone)
        list(APPEND batch ${rel})
      endif()
    endforeach()
    qem_unity_write_batch(${target} "${batch}" batch_files batched)
    if(batched)
      list(TRANSFORM batched PREPEND ${PROJECT_SOURCE_DIR}/)
      set_source_files_properties(${batched} DIRECTORY ${dir} PROPERTIES HEADER_FILE_ONLY ON)
      target_sources(${target} PRIVATE ${batch_files})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qem_unity_pass)

# ---------------------------------------------------------------------------
# Target names follow the folder: "omek/io" builds the library "omek_io".
function(qem_folder_target out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name "${rel}")
  string(REPLACE "-" "_" name "${name}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Adds every child folder of parent that has a CMakeLists.txt; the build
# re-configures when one appears or goes.
function(qem_add_child_folders parent)
  file(GLOB lists CONFIGURE_DEPENDS ${parent}/*/CMakeLists.txt)
  foreach(list IN LISTS lists)
    get_filename_component(dir ${list} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# Adds the calling folder's tests/ when it has a CMakeLists.txt.
function(qem_add_tests_folder)
  file(GLOB present CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
  if(present)
    add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/tests)
  endif()
endfunction()

# Includes are written from the source root ("qemcore/Timecode.h"), so one
# include directory serves every target and names never collide.
add_library(qem_base INTERFACE)
target_include_directories(qem_base INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
target_link_libraries(qem_base INTERFACE Threads::Threads)

# Precompiled GoogleTest headers: one precompiled header, made once for a
# small program with the test programs' flags, that every test program
# reuses, so that the GoogleTest and GoogleMock headers are parsed once per
# build instead of once per translation unit. GCC takes a precompiled header
# only where the flags that matter agree; elsewhere it reads the headers as
# text, so the result is the same either way. The clang fuzz build and the
# sanitizer builds compile without it. scripts/run-tests turns it on (the
# files that read it compile in about a sixth less CPU time); a plain
# configure leaves it off, since ccache shares the files that read the
# header between build folders only now and then.
if(QEM_PCH)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pch/qem_test_pch.cpp
       CONTENT "// Owner of the test programs' precompiled header.\nint main() { return 0; }\n")
  add_executable(qem_test_pch ${PROJECT_BINARY_DIR}/pch/qem_test_pch.cpp)
  target_link_libraries(qem_test_pch PRIVATE qem_base GTest::gmock GTest::gtest)
  # Qt asks its users for -fPIC; the header takes the same, and so does
  # every test program that reuses it, with Qt or without.
  target_compile_options(qem_test_pch PRIVATE -fPIC)
  qem_test_code_options(qem_test_pch)   # the header is made with the test programs' flags
  target_precompile_headers(qem_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endif()

# qem_library([NAME n] [SHARED] [QT] SOURCES ... [LIBS ...] [PRIVATE_LIBS ...])
# One library per folder; the name defaults to the folder's target name.
function(qem_library)
  cmake_parse_arguments(A "SHARED;QT" "NAME" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_NAME)
    qem_folder_target(A_NAME)
  endif()
  if(A_SHARED)
    add_library(${A_NAME} SHARED ${A_SOURCES})
  else()
    add_library(${A_NAME} STATIC ${A_SOURCES})
  endif()
  target_link_libraries(${A_NAME} PUBLIC qem_base ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  if(A_QT)
    set_target_properties(${A_NAME} PROPERTIES AUTOMOC ON)
  endif()
  qem_unity(${A_NAME})
  qem_add_tests_folder()
endfunction()

# qem_program(NAME n [QT] SOURCES ... LIBS ...)
function(qem_program)
  cmake_parse_arguments(A "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE qem_base ${A_LIBS})
  if(A_QT)
    set_target_properties(${A_NAME} PROPERTIES AUTOMOC ON)
  endif()
  qem_unity(${A_NAME})
  qem_add_tests_folder()
endfunction()

# qem_test(LABEL l [NAME n] [QT] [GL] [OPTIMIZED] SOURCES ... [LIBS ...]
#          [RESOURCE_LOCK lock] [TIMEOUT s] [PROCESSORS n] [SERIAL] [SERIAL_TESTS filter])
# A GoogleTest program whose cases CTest runs one by one, in parallel,
# labelled with the subsystem; SERIAL runs them alone, SERIAL_TESTS only the
# cases of a GoogleTest filter (tests that measure in real time). PROCESSORS
# tells CTest how many processors each case keeps busy (cases that spin
# threads of their own), so that ctest -j counts them. TIMEOUT (default 60 s)
# is stretched under the sanitizers. Its own sources compile with
# QEM_TEST_CODE_OPT unless it is OPTIMIZED: a program whose tests spend
# more time in its own code than that saves in compiling keeps the build
# type's -O2. Tests see a private application-data folder
# under the build tree, never the machine's own. GL tests run on a virtual X
# display of their own (xvfb-run, Mesa) with Qt's xcb platform.
function(qem_test)
  cmake_parse_arguments(A "QT;SERIAL;GL;OPTIMIZED" "LABEL;NAME;RESOURCE_LOCK;TIMEOUT;PROCESSORS;SERIAL_TESTS" "SOURCES;LIBS"
                        ${ARGN})
  if(NOT A_LABEL)
    message(FATAL_ERROR "qem_test needs a LABEL (the subsystem)")
  endif()
  if(NOT A_NAME)
    qem_folder_target(A_NAME)   # called from <folder>/tests: "omek_io_tests"
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 60)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE qem_base ${A_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT A_OPTIMIZED)
    qem_test_code_options(${A_NAME})
  endif()
  if(A_QT)
    set_target_properties(${A_NAME} PROPERTIES AUTOMOC ON)
  endif()
  qem_unity(${A_NAME})
  # The shared header is made with the test programs' own flags; an
  # OPTIMIZED program compiles with the libraries' flags, with which g++ 12
  # cannot use it (it crashed in its IPA pass on the parallel work test).
  if(QEM_PCH AND NOT A_OPTIMIZED)
    target_compile_options(${A_NAME} PRIVATE -fPIC)
    target_precompile_headers(${A_NAME} REUSE_FROM qem_test_pch)
  endif()
  if(A_GL)
    set(platform xcb)
  else()
    set(platform offscreen)
  endif()
  set(env "QT_QPA_PLATFORM=${platform};QEM_COMMON_APPDATA=${PROJECT_BINARY_DIR}/test-appdata/common;QEM_USER_APPDATA=${PROJECT_BINARY_DIR}/test-appdata/user")
  # The sanitizers' options are not set here: every program of a sanitizer
  # build carries its defaults and suppressions (qem_sanitizer_pass), and the
  # caller's ASAN_OPTIONS and TSAN_OPTIONS reach the tests as they are.
  # The environment reaches the tests through a launcher: test discovery
  # cannot hand a property with several values on to the tests it adds.
  # env(1) rather than cmake -E env: it starts in a tenth of the time, which
  # over some 5,000 test runs is about a CPU-minute.
  set(launcher env ${env})
  if(A_GL)
    # -a picks a free display number from the one -n gives (and tries the
    # next one when another test took it meanwhile), so GL tests run in
    # parallel. Tests that start together all searching from the same number
    # now and then end up on a display another test's server holds, which
    # they may not connect to, so each starts its search from a number of
    # its own, taken from its process id.
    set(launcher sh -c "exec xvfb-run -n \"\$((100 + \$\$ % 4000))\" -a -s '-screen 0 1280x1024x24 -nolisten tcp' \"\$@\""
                 xvfb-test ${launcher})
  endif()
  set_property(TARGET ${A_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${launcher})
  if(QEM_SANITIZE MATCHES "thread")
    # ThreadSanitizer runs code five to fifteen times slower.
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 4")
  elseif(QEM_SANITIZE MATCHES "address")
    # AddressSanitizer with UndefinedBehaviorSanitizer, two to four times.
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 2")
  endif()
  # A channel worker's slot entered off its channel's thread aborts the test
  # (bc::CheckOnChannelThread).
  set(props LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT} ENVIRONMENT QEM_CHANNEL_THREAD_RULE=abort)
  if(A_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  if(A_PROCESSORS)
    list(APPEND props PROCESSORS ${A_PROCESSORS})
  endif()
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # Listing a sanitizer build's tests on a loaded machine can take longer
  # than CMake's default of 5 s, which fails the whole ctest run.
  if(A_SERIAL_TESTS)
    # The tests of this GoogleTest filter measure in real time (pictures
    # shown a second): they run alone, the others of the program as usual.
    gtest_discover_tests(${A_NAME} TEST_PREFIX "${A_NAME}:" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_FILTER "-${A_SERIAL_TESTS}" PROPERTIES ${props})
    gtest_discover_tests(${A_NAME} TEST_PREFIX "${A_NAME}:" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_FILTER "${A_SERIAL_TESTS}" PROPERTIES ${props} RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${A_NAME} TEST_PREFIX "${A_NAME}:" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ${props})
  endif()
endfunction()

# qem_fuzz(NAME n SOURCES ... LIBS ...)
# The target defines LLVMFuzzerTestOneInput. By default it is a plain program
# that replays the seed corpus in <folder>/corpus (each file and its
# prefixes) under CTest; with QEM_FUZZ=ON it is a libFuzzer program.
function(qem_fuzz)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${A_NAME})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE qem_base ${A_LIBS})
  if(QEM_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${target} PRIVATE qem_fuzz_replay)
    qem_test_code_options(${target})   # the libFuzzer build keeps -O2: there the target's speed counts
    add_test(NAME fuzz:${A_NAME} COMMAND ${target} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    set_tests_properties(fuzz:${A_NAME} PROPERTIES LABELS fuzz TIMEOUT 120)
    # Targets that parse files rewrite one scratch file for every input (a
    # few thousand per seed): in a memory-backed folder that costs no disk
    # writes, which on a busy machine made such a replay several times slower.
    if(IS_DIRECTORY /dev/shm)
      set_tests_properties(fuzz:${A_NAME} PROPERTIES ENVIRONMENT TMPDIR=/dev/shm)
    endif()
  endif()
endfunction()

# qem_bench(NAME n SOURCES ... LIBS ...): a Google Benchmark program, built
# with -DQEM_BENCH=ON and run by hand (never by CTest).
function(qem_bench)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${A_NAME} ${A_SOURCES})
  target_link_libraries(bench_${A_NAME} PRIVATE qem_base ${A_LIBS} benchmark::benchmark_main)
endfunction()

# ---------------------------------------------------------------------------
# The link graph for the layer check (testing/layers): one line per target of
# the project, "<target>\t<source folder>\t<type>\t<linked items>\t<object
# libraries in its sources>", lists separated by ';'. Called once, at the end
# of the top-level CMakeLists.txt, when every target exists.
function(qem_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subs)
    qem_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(qem_write_link_graph file)
  qem_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(text "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(list IN ITEMS links interface)
      if(NOT ${list})
        set(${list} "")
      endif()
    endforeach()
    set(objects "")
    set(files "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<TARGET_OBJECTS:([^>]+)>$")
          list(APPEND objects ${CMAKE_MATCH_1})
        elseif(NOT source MATCHES "^\\$<")
          get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
          list(APPEND files ${path})
        endif()
      endforeach()
    endif()
    string(APPEND text "${target}\t${dir}\t${type}\t${links};${interface}\t${objects}\t${files}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
