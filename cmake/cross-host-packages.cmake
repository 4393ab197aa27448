# In a cross build, the host's header-only packages (nlohmann_json, CLI11, toml++) are offered to the target
# compiler through a folder that holds only their headers: adding /usr/include itself would put
# the host's C library headers in front of the target's.
set(VELTO_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VELTO_HOST_HEADERS}/include)

# velto_host_header_package(PACKAGE TARGET HEADER_FOLDER VERSION): a package config for PACKAGE
# whose imported TARGET sees /usr/include/HEADER_FOLDER (as <HEADER_FOLDER/...>) and nothing else.
function(velto_host_header_package package target folder version)
  if(EXISTS /usr/include/${folder} AND NOT EXISTS ${VELTO_HOST_HEADERS}/include/${folder})
    file(CREATE_LINK /usr/include/${folder} ${VELTO_HOST_HEADERS}/include/${folder} SYMBOLIC)
  endif()
  set(config ${VELTO_HOST_HEADERS}/${package})
  file(MAKE_DIRECTORY ${config})
  file(WRITE ${config}/${package}Config.cmake "
if(NOT TARGET ${target})
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${VELTO_HOST_HEADERS}/include)
endif()
")
  file(WRITE ${config}/${package}ConfigVersion.cmake "
set(PACKAGE_VERSION ${version})
set(PACKAGE_VERSION_COMPATIBLE TRUE)
")
  set(${package}_DIR ${config} CACHE PATH "" FORCE)
endfunction()

velto_host_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann 3)
velto_host_header_package(CLI11 CLI11::CLI11 CLI 2)
# toml++ is used header-only (cli/inputs/config_file.cpp), so its headers alone serve the target too.
velto_host_header_package(tomlplusplus tomlplusplus::tomlplusplus toml++ 3)
