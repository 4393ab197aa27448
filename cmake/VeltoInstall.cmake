# The install rules: `cmake --install build --prefix P` lays out P/bin, P/lib (the shared libraries
# with their SONAME links, pkg-config files and the CMake package VeltoRW), P/include/veltorw,
# P/share/man/man1, the shell completions and P/share/doc/veltorw. Each target is installed only
# when this build defines it; nothing installed points back into the build tree.
include(CMakePackageConfigHelpers)

set(VELTO_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VeltoRW)
set(VELTO_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Run paths relative to the installed file: the programs find the libraries in ../lib, a library
# finds its neighbours beside it. A library with no project neighbours gets none.
file(RELATIVE_PATH velto_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(VELTO_PROGRAM_RPATH "$ORIGIN/${velto_bin_to_lib}")

# The programs: veltorw loads the project's libraries; qd5140-emu has the emulator linked in.
foreach(program veltorw qd5140-emu)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET veltorw)
  set_target_properties(veltorw PROPERTIES INSTALL_RPATH "${VELTO_PROGRAM_RPATH}")
endif()

# The libraries, exported as VeltoRW::veltousb and VeltoRW::veltorw.
set(velto_exported "")
if(TARGET veltousb)
  list(APPEND velto_exported veltousb)
  install(FILES ${PROJECT_SOURCE_DIR}/driver/veltousb.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/veltorw)
  # The rule that lets a desktop user open a QD5140 on USB (docs/usb.md): under lib/ of the prefix,
  # where udev reads it when the prefix is /usr.
  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/driver/70-qd5140.rules DESTINATION lib/udev/rules.d)
  endif()
endif()
if(TARGET velto_api)
  set_target_properties(velto_api PROPERTIES EXPORT_NAME veltorw INSTALL_RPATH "$ORIGIN")
  list(APPEND velto_exported velto_api)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/api/include/veltorw DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
if(velto_exported)
  install(TARGETS ${velto_exported} EXPORT VeltoRWTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT VeltoRWTargets NAMESPACE VeltoRW:: DESTINATION ${VELTO_CMAKE_PACKAGE_DIR})

  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VeltoRWConfig.cmake.in
    ${PROJECT_BINARY_DIR}/generated/VeltoRWConfig.cmake
    INSTALL_DESTINATION ${VELTO_CMAKE_PACKAGE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/generated/VeltoRWConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/generated/VeltoRWConfig.cmake
                ${PROJECT_BINARY_DIR}/generated/VeltoRWConfigVersion.cmake
          DESTINATION ${VELTO_CMAKE_PACKAGE_DIR})
endif()

# pkg-config: the .pc files find the prefix from where they are (${pcfiledir}), so the tree can be
# moved or installed under any prefix.
file(RELATIVE_PATH VELTO_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VELTO_PC_TO_PREFIX "${VELTO_PC_TO_PREFIX}")
foreach(pair "veltousb|veltousb" "velto_api|veltorw")
  string(REPLACE "|" ";" fields "${pair}")
  list(GET fields 0 target)
  list(GET fields 1 module)
  if(TARGET ${target})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${module}.pc.in ${PROJECT_BINARY_DIR}/generated/${module}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/generated/${module}.pc DESTINATION ${VELTO_PKGCONFIG_DIR})
  endif()
endforeach()

# Man pages and completions (cmake/VeltoProgramDocs.cmake made them, when it could).
if(VELTO_MAN_PAGES)
  install(FILES ${VELTO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(VELTO_COMPLETION_BASH)
  install(FILES ${VELTO_COMPLETION_BASH} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${VELTO_COMPLETION_ZSH} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()

# The documentation and the examples.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/examples/firmware.srec ${PROJECT_SOURCE_DIR}/examples/firmware.param
              ${PROJECT_SOURCE_DIR}/examples/firmware.copy
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
if(EXISTS ${PROJECT_SOURCE_DIR}/examples/cpp)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/cpp DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()
