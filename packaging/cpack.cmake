# The Debian package (scripts/package runs CPack in the build tree and leaves
# build/varnaby_<version>_<arch>.deb). Its dependencies are computed from the
# programs' libraries by dpkg-shlibdeps; the Qt plugins the station loads at
# run time are not linked, so they are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnaby)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quelmar)
set(CPACK_PACKAGE_CONTACT "${VARNABY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sound pressure measuring station for car-audio competitions")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 1)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNABY_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VARNABY_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform plugins (xcb for the desktop, offscreen for headless use) are
# loaded, not linked; the sound server is talked to, not linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
# CPack puts the summary above this text and indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Varnaby measures sound pressure, spectra and electrical power with USB,
serial, Bluetooth and network meters and shows the results on large
scoreboards and plots. Referees run whole competitions with it (events,
classes, standings, elimination brackets, printed awards); tuners use it
to set up car-audio systems.

The package holds the desktop station (varnaby), its command-line
companion (varnaby-cli) and a simulated Tamsel unit for demonstrations.")

include(CPack)
