# Build rules shared by every folder of the house.

add_compile_options(-Wall -Wextra -Wno-unused-parameter -ffp-contract=off -fno-fast-math)
if(CMAKE_BUILD_TYPE STREQUAL "")
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

if(RV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(RV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT RV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "RV_SANITIZE must be empty, address or thread")
endif()

if(RV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RV_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The usual mark of a fuzz build: there, code takes the paths that keep a run
  # repeatable and quick (no worker threads, small pictures only).
  add_compile_definitions(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
endif()

# rv_library(NAME DIR <dir> [RECURSE] [EXCLUDE <subfolder>...] [DEPS ...]): a
# static library of every .cpp in <dir> (with RECURSE also in its subfolders but
# those named by EXCLUDE), or an interface library while the folder has no
# sources yet.
function(rv_library name)
  cmake_parse_arguments(A "RECURSE" "DIR" "DEPS;EXCLUDE" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  endif()
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  foreach(sub ${A_EXCLUDE})
    file(GLOB_RECURSE skipped CONFIGURE_DEPENDS ${A_DIR}/${sub}/*.cpp)
    if(skipped)
      list(REMOVE_ITEM srcs ${skipped})
    endif()
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# rv_test(NAME DIR <dir> DEPS ...): one GoogleTest program of every .cpp in <dir>
# and its subfolders.
# Tests whose name contains "Thread" are also registered under the label
# "thread", which the ThreadSanitizer run executes; a program without any is not
# (it would run no test, only its start and end: the window tests' X session and
# Qt's xcb thread).
function(rv_test name)
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE rv_test_support ${A_DEPS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;RV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
    LABELS "unit" TIMEOUT 1800)
  foreach(src ${srcs})
    file(STRINGS ${src} threaded REGEX "TEST(_F|_P)?\\([^)]*Thread")
    if(threaded)
      add_test(NAME ${name}_thread COMMAND ${name} --gtest_filter=*Thread*)
      set_tests_properties(${name}_thread PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;RV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
        LABELS "thread" TIMEOUT 900)
      break()
    endif()
  endforeach()
endfunction()
