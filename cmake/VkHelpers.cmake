# Build helpers shared by every directory: components are static PIC libraries that are
# linked whole into libVKPC2.so and individually into the test programs.

set_property(GLOBAL PROPERTY VK_COMPONENTS "")

function(vk_add_component name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    # An empty component still exists so that dependents can name it.
    add_library(vk_${name} INTERFACE)
    target_include_directories(vk_${name} INTERFACE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vk_${name} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(vk_${name} STATIC ${srcs})
  target_include_directories(vk_${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(vk_${name} PRIVATE VKPC_BUILDING_LIBRARY=1)
  target_link_libraries(vk_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY VK_COMPONENTS vk_${name})
endfunction()

function(vk_add_shared_library)
  get_property(comps GLOBAL PROPERTY VK_COMPONENTS)
  file(WRITE ${CMAKE_BINARY_DIR}/vkpc2_empty.cpp "// the library is made of its components\n")
  add_library(VKPC2 SHARED ${CMAKE_BINARY_DIR}/vkpc2_empty.cpp)
  set_target_properties(VKPC2 PROPERTIES
    OUTPUT_NAME VKPC2
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(VKPC2 PUBLIC ${PROJECT_SOURCE_DIR}/include)
  # The components' object files make up the library, so nothing is dropped by the linker.
  foreach(c ${comps})
    target_sources(VKPC2 PRIVATE $<TARGET_OBJECTS:${c}>)
  endforeach()
  target_link_libraries(VKPC2 PRIVATE Threads::Threads)
  target_link_options(VKPC2 PRIVATE -Wl,--no-undefined)
  add_library(vk_all INTERFACE)
  target_link_libraries(vk_all INTERFACE ${comps})
endfunction()

function(vk_add_unit_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(test_${name} PRIVATE VK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
