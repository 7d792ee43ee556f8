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
# Declared rather than computed: the stand-in runtime beside the plug-ins is part of the package.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
# Recommended, not required: the library, tool and plug-ins serve without Python.
if(BRELLIS_PYTHON_DEBIAN_RECOMMENDS)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${BRELLIS_PYTHON_DEBIAN_RECOMMENDS}")
endif()
include(CPack)
