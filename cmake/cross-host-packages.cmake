# In a cross build, the host's header-only packages (nlohmann_json) are offered to the target
# compiler through a folder that holds only their headers: adding /usr/include itself would put
# the host's C library headers in front of the target's.
set(VELTO_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VELTO_HOST_HEADERS}/include ${VELTO_HOST_HEADERS}/nlohmann_json)
if(EXISTS /usr/include/nlohmann AND NOT EXISTS ${VELTO_HOST_HEADERS}/include/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${VELTO_HOST_HEADERS}/include/nlohmann SYMBOLIC)
endif()
file(WRITE ${VELTO_HOST_HEADERS}/nlohmann_json/nlohmann_jsonConfig.cmake "
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${VELTO_HOST_HEADERS}/include)
endif()
")
file(WRITE ${VELTO_HOST_HEADERS}/nlohmann_json/nlohmann_jsonConfigVersion.cmake "
set(PACKAGE_VERSION 3)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
")
set(nlohmann_json_DIR ${VELTO_HOST_HEADERS}/nlohmann_json CACHE PATH "" FORCE)
