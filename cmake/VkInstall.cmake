# Install rules: the shared library with its SONAME links, the public headers under a folder
# that carries the API's major version (so two major versions can be installed side by side),
# a pkg-config file, a CMake package with the target VKPC2::VKPC2, the udev rules, and the
# tools with their man pages. Every file is placed relative to the install prefix, so
# `cmake --install BUILD --prefix DIR` gives a tree that works wherever DIR is.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/VKPC2)
set(VK_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# udev reads /usr/lib/udev/rules.d (and /etc/udev/rules.d); with another prefix the rules land
# under it and are copied into place by hand.
set(VK_INSTALL_UDEVRULESDIR "lib/udev/rules.d" CACHE STRING "Folder for the udev rules, relative to the prefix")

file(GLOB vk_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${vk_public_headers} DESTINATION ${VK_INSTALL_INCLUDEDIR} COMPONENT devel)

install(TARGETS VKPC2 EXPORT VKPC2Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT devel
        INCLUDES DESTINATION ${VK_INSTALL_INCLUDEDIR})
# The 32-bit build of the same sources, when this tree has it.
if(TARGET VKPC)
  install(TARGETS VKPC LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT devel)
endif()
install(EXPORT VKPC2Targets NAMESPACE VKPC2:: DESTINATION ${VK_INSTALL_CMAKEDIR} COMPONENT devel)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/VKPC2Config.cmake.in
                              ${PROJECT_BINARY_DIR}/VKPC2Config.cmake INSTALL_DESTINATION ${VK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VKPC2ConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VKPC2Config.cmake ${PROJECT_BINARY_DIR}/VKPC2ConfigVersion.cmake
        DESTINATION ${VK_INSTALL_CMAKEDIR} COMPONENT devel)

# The pkg-config file finds the prefix from its own place, so it stays right after a move.
file(RELATIVE_PATH VK_PC_PREFIX_FROM_PCDIR /prefix/${VK_INSTALL_PKGCONFIGDIR} /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/install/vkpc2.pc.in ${PROJECT_BINARY_DIR}/vkpc2.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vkpc2.pc DESTINATION ${VK_INSTALL_PKGCONFIGDIR} COMPONENT devel)

install(FILES ${PROJECT_SOURCE_DIR}/contrib/udev/60-vkpc2.rules DESTINATION ${VK_INSTALL_UDEVRULESDIR} COMPONENT runtime)

if(VK_BUILD_TOOLS)
  install(TARGETS vksim vkctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(FILES ${VK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()
