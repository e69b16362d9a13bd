# Checks of the installation and the Debian package (label "packaging"): the
# desktop entry and metainfo pass their validators, an installed and then
# moved tree runs, and the package passes lintian with every file in place.
add_test(NAME packaging.desktop
  COMMAND desktop-file-validate ${PROJECT_SOURCE_DIR}/packaging/com.quelmar.Varnaby.desktop)
add_test(NAME packaging.metainfo
  COMMAND appstreamcli validate --no-net ${CMAKE_BINARY_DIR}/packaging/com.quelmar.Varnaby.metainfo.xml)
add_test(NAME packaging.installed
  COMMAND bash ${dir}/installed_tree.sh ${CMAKE_BINARY_DIR})
add_test(NAME packaging.deb
  COMMAND bash ${dir}/deb_package.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(packaging.desktop packaging.metainfo packaging.installed packaging.deb
  PROPERTIES LABELS packaging TIMEOUT 300)
# Both install the whole build; one at a time keeps the machine calm.
set_tests_properties(packaging.installed packaging.deb PROPERTIES RESOURCE_LOCK varnaby_install)
