# GoogleTest for the 32-bit tree. Debian's libgtest-dev and libgmock-dev ship 64-bit archives
# and, under /usr/src/googletest, their sources; those are built here with the tree's own flags
# (-m32, sanitizers) and offered under the names find_package(GTest) gives.
set(VK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the 32-bit tree")
if(NOT EXISTS ${VK_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "VK_TARGET_32BIT tests need the GoogleTest sources in ${VK_GTEST_SOURCE_DIR} "
                      "(apt-get install libgtest-dev libgmock-dev)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${VK_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
  # The project's warning flags are not GoogleTest's business.
  target_compile_options(${lib} PRIVATE -w)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()
