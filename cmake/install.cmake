# SPDX-License-Identifier: BSD-2-Clause
# What an install puts where: the three programs in bin/ with the lower-case names a Linux
# user types, COMMAND and SORT among the package's helpers in libexec/, and the manual pages.
install(TARGETS KORVEL PARMEL TOLVERIN RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS COMMAND SORT RUNTIME DESTINATION ${DOSUTILS_HELPER_DIR})

# The links are made in the build tree, outside bin/, and installed as links: each program's
# lower-case name, and its manual page under that name.
set(links_directory ${CMAKE_BINARY_DIR}/links)
set(links)
set(page_links)
list(GET DOSUTILS_BUILT_PAGES 0 first_page)
get_filename_component(page_suffix ${first_page} EXT)
foreach(program KORVEL PARMEL TOLVERIN)
  string(TOLOWER ${program} link)
  add_custom_command(
    OUTPUT ${links_directory}/${link} ${links_directory}/man/${link}${page_suffix}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${links_directory}/man
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${program} ${links_directory}/${link}
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${program}${page_suffix}
            ${links_directory}/man/${link}${page_suffix}
    COMMENT "Linking ${link} to ${program}"
    VERBATIM)
  list(APPEND links ${links_directory}/${link})
  list(APPEND page_links ${links_directory}/man/${link}${page_suffix})
endforeach()
add_custom_target(program_links ALL DEPENDS ${links} ${page_links})
install(FILES ${links} DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${DOSUTILS_BUILT_PAGES} ${page_links} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
