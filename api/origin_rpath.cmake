# cmake -DLIBRARY=PATH -P origin_rpath.cmake: gives a copy of libveltorw the run path $ORIGIN alone,
# so a copy placed beside libveltousb (the Python package's folder) finds it there and names no
# build-tree folder.
if(NOT LIBRARY)
  message(FATAL_ERROR "origin_rpath.cmake: LIBRARY is not set")
endif()
file(RPATH_SET FILE "${LIBRARY}" NEW_RPATH "$ORIGIN")
