# The Debian package: `cpack -G DEB` in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr. Its run-time dependencies are worked out from the
# executable's libraries (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME heshbon)
set(CPACK_PACKAGE_VENDOR "the heshbon developers")
set(CPACK_PACKAGE_CONTACT "heshbon developers <heshbon@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arithmetic trainer for children aged 3 to 6, in Hebrew")
set(CPACK_PACKAGE_DESCRIPTION
    "heshbon is an arithmetic trainer for young children, in Hebrew. A child counts\n"
    "pictures, compares quantities with greater, less and equal, adds, subtracts and\n"
    "finds the unknown number in the box. It is a faithful rebuild of a DOS-era\n"
    "program: the same 640x480 16-colour screen, texts, beeps, voice clips and FM\n"
    "tune, in a window with real sound.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The font the window's choice of child draws the names in (it has Hebrew letters).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build" "/\\\\.git")
include(CPack)
