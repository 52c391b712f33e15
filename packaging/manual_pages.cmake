# SPDX-License-Identifier: GPL-2.0-or-later
# The manual pages as they are installed. Each names the documentation's folder under
# the prefix it is installed to, so it is filled in at install time (`cmake --install
# --prefix` counts too) into the build tree: the prefix, the documentation's folder and
# the project's version. That copy is compressed with gzip -9n, as Debian installs
# manual pages (-n: no name and time stamp in the file, so that the same page gives the
# same bytes), and installed.
find_program(PROG9346_GZIP gzip REQUIRED)

# install_manual_page(NAME SECTION COMPONENT): docs/NAME.SECTION, installed as
# man/manSECTION/NAME.SECTION.gz with COMPONENT.
function(install_manual_page name section component)
  set(page ${CMAKE_BINARY_DIR}/man/${name}.${section})
  install(CODE "
    set(PROG9346_VERSION \"${PROJECT_VERSION}\")
    set(PROG9346_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(PROG9346_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
    if(NOT IS_ABSOLUTE \"\${PROG9346_DOCDIR}\")
      set(PROG9346_DOCDIR \"\${CMAKE_INSTALL_PREFIX}/\${PROG9346_DOCDIR}\")
    endif()
    configure_file(${CMAKE_SOURCE_DIR}/docs/${name}.${section} ${page} @ONLY)
    execute_process(COMMAND ${PROG9346_GZIP} -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
  " COMPONENT ${component})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${component})
endfunction()
