# Installation the way Debian's Apache lays out a module: the library in
# httpd's module directory, the a2enmod pair (.load, .conf) in mods-available,
# the sample settings where the operator has none, and a firewall-log directory
# that the server user can write. `cpack -G DEB` wraps the same tree.
execute_process(COMMAND apxs -q LIBEXECDIR OUTPUT_VARIABLE _libexec OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND apxs -q SYSCONFDIR OUTPUT_VARIABLE _sysconf OUTPUT_STRIP_TRAILING_WHITESPACE)
set(KESTOVAL_APACHE_MODULE_DIR "${_libexec}" CACHE PATH "Where httpd loads modules from (apxs -q LIBEXECDIR)")
set(KESTOVAL_APACHE_CONF_DIR "${_sysconf}" CACHE PATH "httpd's configuration directory (apxs -q SYSCONFDIR)")
set(KESTOVAL_SERVER_USER "www-data" CACHE STRING "The user httpd's workers run as")
set(KESTOVAL_SERVER_GROUP "www-data" CACHE STRING "The group httpd's workers run as")

set(_pkg ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/kestoval.load.in ${_pkg}/kestoval.load @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/kestoval.conf.in ${_pkg}/kestoval.conf @ONLY)
foreach(_script postinst postrm)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${_script}.in ${_pkg}/${_script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()

install(TARGETS mod_kestoval LIBRARY DESTINATION ${KESTOVAL_APACHE_MODULE_DIR} COMPONENT module)
install(FILES ${_pkg}/kestoval.load DESTINATION ${KESTOVAL_APACHE_CONF_DIR}/mods-available COMPONENT module)

# An operator's kestoval.conf (filters uncommented) and settings stay as they are.
file(GLOB _samples ${CMAKE_SOURCE_DIR}/sample/conf/*)
list(SORT _samples)
set(_lists ${_samples})
list(FILTER _lists EXCLUDE REGEX "/kestoval\\.ini$")
install(CODE "
  include(\"${CMAKE_CURRENT_LIST_DIR}/InstallIfMissing.cmake\")
  kestoval_install_if_missing(\"${KESTOVAL_APACHE_CONF_DIR}/mods-available\" \"${_pkg}/kestoval.conf\")
  kestoval_install_if_missing(\"${KESTOVAL_CONF_DIR}\" \"${_lists}\")
  kestoval_install_key_file(\"${KESTOVAL_CONF_DIR}\" \"${CMAKE_SOURCE_DIR}/sample/conf/kestoval.ini\"
                            \"${KESTOVAL_SERVER_GROUP}\")
  kestoval_install_log_dir(\"${KESTOVAL_LOG_DIR}\" \"${KESTOVAL_SERVER_USER}\")
" COMPONENT module)

set(CPACK_PACKAGE_NAME "libapache2-mod-kestoval")
set(CPACK_PACKAGE_VENDOR "Kestoval")
set(CPACK_PACKAGE_CONTACT "Kestoval <support@${KESTOVAL_PRODUCT_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Web-site firewall module for the Apache HTTP Server")
set(CPACK_GENERATOR "DEB")
# Absolute destinations must land below the staging root, not on this machine.
set(CPACK_SET_DESTDIR ON)
# Every destination is absolute: the prefix only names a directory that cpack
# makes in the staging root, which must not leave an empty /usr/local behind.
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL module)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "httpd")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "apache2-bin (>= 2.4)")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg keeps an operator's edits of these files over upgrades.
set(_conffiles "${KESTOVAL_APACHE_CONF_DIR}/mods-available/kestoval.load\n"
               "${KESTOVAL_APACHE_CONF_DIR}/mods-available/kestoval.conf\n")
foreach(_f IN LISTS _samples)
  get_filename_component(_name ${_f} NAME)
  string(APPEND _conffiles "${KESTOVAL_CONF_DIR}${_name}\n")
endforeach()
string(REPLACE ";" "" _conffiles "${_conffiles}")
file(WRITE ${_pkg}/conffiles "${_conffiles}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${_pkg}/conffiles;${_pkg}/postinst;${_pkg}/postrm")
include(CPack)
