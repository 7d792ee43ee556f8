# METIS as the imported target Brellis::metis, where metis.h and the library are found: used by the build
# and, installed beside BrellisConfig.cmake, by the projects that link the static library built with it.
find_path(METIS_INCLUDE_DIR metis.h)
find_library(METIS_LIBRARY metis)
if(METIS_INCLUDE_DIR AND METIS_LIBRARY AND NOT TARGET Brellis::metis)
  add_library(Brellis::metis UNKNOWN IMPORTED)
  set_target_properties(Brellis::metis PROPERTIES
    IMPORTED_LOCATION ${METIS_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES ${METIS_INCLUDE_DIR})
endif()
