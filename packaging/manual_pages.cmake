# SPDX-License-Identifier: GPL-2.0-or-later
# The manual pages as they are installed: the version in their title line is the
# project's, and they are compressed with gzip -9n, as Debian installs manual pages (-n:
# no name and time stamp in the file, so that the same page gives the same bytes).
find_program(PROG9346_GZIP gzip REQUIRED)
add_custom_target(manual_pages ALL)

# install_manual_page(NAME SECTION COMPONENT): docs/NAME.SECTION, installed as
# man/manSECTION/NAME.SECTION.gz with COMPONENT.
function(install_manual_page name section component)
  set(source ${CMAKE_SOURCE_DIR}/docs/${name}.${section})
  set(page ${CMAKE_BINARY_DIR}/man/${name}.${section})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "\"prog9346 [0-9.]+\"" "\"prog9346 ${PROJECT_VERSION}\"" text "${text}")
  file(CONFIGURE OUTPUT ${page} CONTENT "${text}" @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${PROG9346_GZIP} -9nc ${page} > ${page}.gz
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${name}.${section}")
  add_custom_target(manual_page_${name} DEPENDS ${page}.gz)
  add_dependencies(manual_pages manual_page_${name})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${component})
endfunction()
