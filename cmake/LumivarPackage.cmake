# The Debian package: `cpack -G DEB` in a Release build folder makes
# lumivar_<version>_<architecture>.deb from what `cmake --install` puts under /usr.
# scripts/package.sh builds it; scripts/check-package.sh checks it as CI does.

set(LUMIVAR_PACKAGE_MAINTAINER "Lumivar developers <maintainer@lumivar.invalid>"
    CACHE STRING "The Maintainer field of the Debian package (name <address>)")

# Manual pages and the changelog go in compressed (gzip -9n, so the same input gives the
# same bytes), as Debian installs them. They are made when CMake configures the folder (an
# edit of their sources configures it again), so `cmake --install` finds them after any build.
set(_package_files "${CMAKE_BINARY_DIR}/package")
string(TIMESTAMP LUMIVAR_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC) # SOURCE_DATE_EPOCH wins
foreach(_source man/lumivar.1 man/lumivar-decode.1 package/changelog)
  get_filename_component(_name ${_source} NAME)
  configure_file(resources/${_source}.in ${_package_files}/${_name} @ONLY)
  execute_process(COMMAND gzip -9n -c ${_package_files}/${_name} OUTPUT_FILE ${_package_files}/${_name}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

install(FILES ${_package_files}/lumivar.1.gz ${_package_files}/lumivar-decode.1.gz DESTINATION share/man/man1)
install(FILES resources/help/quick-reference.html resources/package/copyright ${_package_files}/changelog.gz
        DESTINATION share/doc/lumivar)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumivar)
set(CPACK_PACKAGE_VENDOR "the Lumivar developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "raw-photo developer for black-and-white images")
# The long description, wrapped for 80 columns as Debian's tools show it.
set(CPACK_PACKAGE_DESCRIPTION
    "Lumivar decodes the sensor data of camera raw files (DNG among them),
demosaics it and renders a colour-managed black-and-white image from a
five-weight channel mix (red, yellow, green, cyan, blue), with white balance,
exposure, tone curve, highlights, sharpening and artifact suppression. It
exports JPEG, 16-bit TIFF, DNG and OpenEXR, keeps per-image settings in a
catalog and in presets, and reads DCP camera profiles.
.
The package holds the program lumivar with its desktop entry and quick
reference, and lumivar-decode, which develops raw files on the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMIVAR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link to, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(LUMIVAR_WEBSITE_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LUMIVAR_WEBSITE_URL}")
endif()
include(CPack)
