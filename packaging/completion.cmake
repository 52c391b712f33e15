# SPDX-License-Identifier: GPL-2.0-or-later
# The bash completion of both programs (completion/prog9346.bash) goes to the folder
# where bash-completion loads a command's completion on its first use: the
# completionsdir of its pkg-config file, taken relative to bash-completion's own prefix
# so that it lands under this install's prefix, or share/bash-completion/completions.
set(PROG9346_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(BASH_COMPLETION QUIET bash-completion)
  if(BASH_COMPLETION_FOUND)
    pkg_get_variable(bash_completion_dir bash-completion completionsdir)
    pkg_get_variable(bash_completion_prefix bash-completion prefix)
    string(LENGTH "${bash_completion_prefix}/" prefix_length)
    string(SUBSTRING "${bash_completion_dir}" 0 ${prefix_length} dir_start)
    if(dir_start STREQUAL "${bash_completion_prefix}/")
      string(SUBSTRING "${bash_completion_dir}" ${prefix_length} -1 PROG9346_COMPLETIONS_DIR)
    endif()
  endif()
endif()

# install_completion(COMMAND COMPONENT): the completion, installed under the command's
# name, which is how bash-completion finds it.
function(install_completion command component)
  install(FILES ${CMAKE_SOURCE_DIR}/completion/prog9346.bash
          DESTINATION ${PROG9346_COMPLETIONS_DIR} RENAME ${command} COMPONENT ${component})
endfunction()
