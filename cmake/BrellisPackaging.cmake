# The Debian package of an installed Brellis (cpack -G DEB, or cpack --preset release): the library,
# static and shared, its headers, CMake package and pkg-config file, the tool, the plug-ins and, when built,
# the Python package.
set(CPACK_PACKAGE_NAME brellis)
set(CPACK_PACKAGE_VENDOR "The Brellis developers")
set(CPACK_PACKAGE_CONTACT "The Brellis developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Compact sparse-matrix library, its command-line tool and MATLAB triangular-solve plug-ins")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Depends are computed from what the packaged programs, libraries and plug-ins link (METIS where the build
# has it), each with the least version whose symbols they use.
find_program(BRELLIS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BRELLIS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(WARNING "dpkg-shlibdeps (Debian's dpkg-dev) is missing: the .deb declares its libraries without versions")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
# Recommended, not required: the library, tool and plug-ins serve without Python.
if(BRELLIS_PYTHON_DEBIAN_RECOMMENDS)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${BRELLIS_PYTHON_DEBIAN_RECOMMENDS}")
endif()
# Importing the Python package compiles byte code beside it; prerm removes it, so that removing or
# purging the package leaves no file or folder behind.
if(BRELLIS_BUILD_PYTHON)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/python/site_directory.py
                          ${CPACK_PACKAGING_INSTALL_PREFIX}
                  OUTPUT_VARIABLE brellis_debian_site OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(BRELLIS_DEBIAN_PYTHON_DIR ${brellis_debian_site}/brellis)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/brellis_prerm.in ${PROJECT_BINARY_DIR}/debian/prerm @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
endif()
include(CPack)
