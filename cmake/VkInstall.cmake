# Install rules: the shared library with its SONAME links, the public headers under a folder
# that carries the API's major version (so two major versions can be installed side by side),
# a pkg-config file, a CMake package with the target VKPC2::VKPC2, the udev rules, and the
# tools with their man pages. Every file is placed relative to the install prefix, so
# `cmake --install BUILD --prefix DIR` gives a tree that works wherever DIR is.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The 32-bit tree installs the same files under the names of libVKPC: vkpc.pc, find_package(VKPC)
# with the target VKPC::VKPC.
if(VK_TARGET_32BIT)
  set(VK_PKG VKPC)
else()
  set(VK_PKG VKPC2)
endif()
string(TOLOWER ${VK_PKG} VK_PC_NAME)
set_target_properties(VKPC2 PROPERTIES EXPORT_NAME ${VK_PKG})
set(VK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/${VK_PKG})
set(VK_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# udev reads /usr/lib/udev/rules.d (and /etc/udev/rules.d); with another prefix the rules land
# under it and are copied into place by hand.
set(VK_INSTALL_UDEVRULESDIR "lib/udev/rules.d" CACHE STRING "Folder for the udev rules, relative to the prefix")

file(GLOB vk_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${vk_public_headers} DESTINATION ${VK_INSTALL_INCLUDEDIR} COMPONENT devel)

install(TARGETS VKPC2 EXPORT ${VK_PKG}Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT devel
        INCLUDES DESTINATION ${VK_INSTALL_INCLUDEDIR})
install(EXPORT ${VK_PKG}Targets NAMESPACE ${VK_PKG}:: DESTINATION ${VK_INSTALL_CMAKEDIR} COMPONENT devel)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/PackageConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/${VK_PKG}Config.cmake INSTALL_DESTINATION ${VK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/${VK_PKG}ConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/${VK_PKG}Config.cmake ${PROJECT_BINARY_DIR}/${VK_PKG}ConfigVersion.cmake
        DESTINATION ${VK_INSTALL_CMAKEDIR} COMPONENT devel)

# The pkg-config file finds the prefix from its own place, so it stays right after a move.
file(RELATIVE_PATH VK_PC_PREFIX_FROM_PCDIR /prefix/${VK_INSTALL_PKGCONFIGDIR} /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/install/vkpc.pc.in ${PROJECT_BINARY_DIR}/${VK_PC_NAME}.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${VK_PC_NAME}.pc DESTINATION ${VK_INSTALL_PKGCONFIGDIR} COMPONENT devel)

install(FILES ${PROJECT_SOURCE_DIR}/contrib/udev/60-vkpc2-usb.rules DESTINATION ${VK_INSTALL_UDEVRULESDIR} COMPONENT runtime)

# The Python binding: pure Python, found by the interpreter under the prefix's dist-packages
# (Debian's folder for packages that are not the interpreter's own).
set(VK_INSTALL_PYTHONDIR "lib/python3/dist-packages" CACHE STRING "Folder for the Python package vkpc, relative to the prefix")
if(NOT VK_TARGET_32BIT)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/vkpc DESTINATION ${VK_INSTALL_PYTHONDIR} COMPONENT python
          FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
endif()

# The tools are 64-bit programs; the 32-bit tree installs the library alone.
if(TARGET vkctl)
  install(TARGETS vksim vkctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(FILES ${VK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()
