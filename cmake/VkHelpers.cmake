# Build helpers shared by every directory.
#
# A component is one source folder. Its sources compile once, position independent, into the
# OBJECT library vk_<name>_objects; libVKPC2.so is linked from all of them. The static archive
# vk_<name> holds the same objects for the test, benchmark and fuzz programs, which reach
# internal functions the shared library hides, and carries the component's dependencies.

set_property(GLOBAL PROPERTY VK_COMPONENTS "")

include(GNUInstallDirs)
# Installed headers sit in a folder named after the API's major version.
set(VK_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vkpc2-${PROJECT_VERSION_MAJOR})

# Warnings every target of the project is built with; warnings become errors with VK_WERROR.
add_library(vk_warnings INTERFACE)
target_compile_options(vk_warnings INTERFACE -Wall -Wextra $<$<BOOL:${VK_WERROR}>:-Werror>)

# Where the library's public and private headers are, for the components and the programs
# built beside them.
add_library(vk_headers INTERFACE)
target_include_directories(vk_headers INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                                 $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)

# vk_add_component(<name> [DEPS vk_<other>...]): the *.c and *.cpp of the current folder.
function(vk_add_component name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    # An empty component still exists so that dependents can name it.
    add_library(vk_${name} INTERFACE)
    target_link_libraries(vk_${name} INTERFACE vk_headers ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(vk_${name}_objects OBJECT ${srcs})
  target_compile_definitions(vk_${name}_objects PRIVATE VKPC_BUILDING_LIBRARY=1)
  # Every component finds the others' headers through vk_headers, so the objects need nothing
  # of their dependencies; the archive below carries those for the programs that link it.
  target_link_libraries(vk_${name}_objects PUBLIC vk_headers Threads::Threads PRIVATE vk_warnings)
  add_library(vk_${name} STATIC $<TARGET_OBJECTS:vk_${name}_objects>)
  target_link_libraries(vk_${name} PUBLIC vk_headers ${ARG_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY VK_COMPONENTS vk_${name})
endfunction()

function(vk_add_shared_library)
  get_property(comps GLOBAL PROPERTY VK_COMPONENTS)
  add_library(VKPC2 SHARED)
  add_library(VKPC2::VKPC2 ALIAS VKPC2)
  # The 32-bit tree builds the same target as libVKPC.so with its own SONAME (libVKPC.so.1).
  if(VK_TARGET_32BIT)
    set(libname VKPC)
    add_library(VKPC::VKPC ALIAS VKPC2)
  else()
    set(libname VKPC2)
  endif()
  set_target_properties(VKPC2 PROPERTIES
    OUTPUT_NAME ${libname}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(VKPC2 PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                          $<INSTALL_INTERFACE:${VK_INSTALL_INCLUDEDIR}>)
  # Linked directly, each component's object files are part of the library, so the linker drops
  # nothing.
  foreach(c ${comps})
    target_link_libraries(VKPC2 PRIVATE ${c}_objects)
  endforeach()
  target_link_libraries(VKPC2 PRIVATE Threads::Threads)
  target_link_options(VKPC2 PRIVATE -Wl,--no-undefined)
  # Everything, for the benchmark and fuzz programs, which are built with the same warnings.
  add_library(vk_all INTERFACE)
  target_link_libraries(vk_all INTERFACE ${comps} vk_warnings)
endfunction()

# vk_add_unit_test(<name> [DEPS ...] [TIMING <Suite.Test>...]): the *.cpp of the current folder
# as the program test_<name>. Each of its tests carries the label <name>; the tests named under
# TIMING also carry the label "timing": they assert a window of wall-clock time that heavy load
# can miss, and the test script gives them, and only them, a second run.
function(vk_add_unit_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;TIMING" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} vk_warnings GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(test_${name} PRIVATE VK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS ${name})
  if(ARG_TIMING)
    # Read by ctest after the discovered tests, so their names exist by then. A name that no
    # longer exists is ignored: that test then fails without a second run.
    set(text "")
    foreach(t ${ARG_TIMING})
      string(APPEND text "set_tests_properties([=[${t}]=] PROPERTIES LABELS \"${name};timing\")\n")
    endforeach()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_timing.cmake "${text}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_timing.cmake)
  endif()
endfunction()
