# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian packages, made by CPack from the install rules (`make package`, or cpack -G
# DEB in a build folder): one package per install component.
#   prog9346      (component utility)    /usr/sbin/prog9346, its manual page and its
#                                        completion, the line's tools in /usr/bin;
#                                        depends on the libpci package that
#                                        dpkg-shlibdeps finds for the program
#   prog9346-sim  (component simulator)  /usr/bin/prog9346-sim, its manual page and its
#                                        completion
#   prog9346-doc  (component doc)        the documents, the sample 6B51.cfg and the line
#                                        scripts in /usr/share/doc/prog9346, where the
#                                        manual pages name them; for all architectures
# The documents and the examples are one package of their own because both programs'
# users need them and a file belongs to one package only; prog9346 and prog9346-sim
# recommend it, so that it comes with either, and bash-completion, without which their
# completions do nothing. With the ledger built in, prog9346 and prog9346-sim also
# recommend libpq5: they load libpq.so.5 only for a run with --ledger (so dpkg-shlibdeps
# does not see it), every other run works without it, and a --ledger run without it ends
# with status 69 and a line naming the library. Each package carries its copyright file and changelog in
# /usr/share/doc/PACKAGE; none has maintainer scripts.
set(PROG9346_PACKAGE_MAINTAINER "prog9346 developers <prog9346@example.org>"
    CACHE STRING "The Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME prog9346)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PROG9346_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install runs with the prefix /usr into a staging folder (DESTDIR), so that what
# the install writes into the files (the manual pages' folders) is the packages' prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs' packages get their Depends from dpkg-shlibdeps; prog9346-doc needs no
# package, and CPack says "CPACK_DEBIAN_PACKAGE_DEPENDS not set" of it (`make package`
# puts that line in these words).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Directories as Debian wants them whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_UTILITY_PACKAGE_NAME prog9346)
set(CPACK_DEBIAN_UTILITY_PACKAGE_SECTION admin)
string(CONCAT CPACK_COMPONENT_UTILITY_DESCRIPTION
  "program the 93C46 EEPROM of NE2000-class PCI Ethernet cards\n"
  "prog9346 writes the station address, product ID, medium and the other\n"
  "settings of a PCI Ethernet card built on an NE2000-class controller into the\n"
  "card's 93C46 serial EEPROM from the text file 6B51.cfg, verifies them by\n"
  "reading back, and advances the station address in the file for the next\n"
  "card. It reaches the card through libpci and port I/O and needs root.")
set(PROG9346_PACKAGE_RECOMMENDS "bash-completion, prog9346-doc")
if(TARGET prog9346ledger)
  string(APPEND PROG9346_PACKAGE_RECOMMENDS ", libpq5")
endif()
set(CPACK_DEBIAN_UTILITY_PACKAGE_RECOMMENDS "${PROG9346_PACKAGE_RECOMMENDS}")
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME prog9346-sim)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION electronics)
string(CONCAT CPACK_COMPONENT_SIMULATOR_DESCRIPTION
  "program the 93C46 EEPROM of NE2000-class cards on a simulated PC\n"
  "prog9346-sim is the prog9346 utility on a simulated PC: a PCI BIOS with the\n"
  "card on its bus, the card's controller and a bit-accurate 93C46 whose\n"
  "contents live in a file, with traces, waveforms and fault injection.")
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_RECOMMENDS "${PROG9346_PACKAGE_RECOMMENDS}")
set(CPACK_DEBIAN_DOC_PACKAGE_NAME prog9346-doc)
set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
string(CONCAT CPACK_COMPONENT_DOC_DESCRIPTION
  "documentation and production line scripts of prog9346\n"
  "The documents of prog9346 and prog9346-sim (the configuration file 6B51.cfg\n"
  "command by command, the console texts and exit statuses, the run log, several\n"
  "stations on one file, the simulator, the DOS build), the sample 6B51.cfg, and\n"
  "the production line scripts: station.sh for a real PC, line.sh for the\n"
  "simulated one, and the summary of their run logs.")

set(CPACK_COMPONENTS_ALL simulator doc)
if(TARGET prog9346)
  list(APPEND CPACK_COMPONENTS_ALL utility)
endif()

# The copyright file and the changelog of each package, for the packages only: a plain
# cmake --install leaves them out.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${PROG9346_GZIP} -9nc ${CMAKE_BINARY_DIR}/packaging/changelog
          > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
