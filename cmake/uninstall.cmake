# SPDX-License-Identifier: BSD-2-Clause
# The uninstall target: removes exactly what the last install listed in install_manifest.txt.
configure_file(${CMAKE_CURRENT_LIST_DIR}/uninstall_script.cmake.in
  ${CMAKE_BINARY_DIR}/uninstall_script.cmake @ONLY)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_BINARY_DIR}/uninstall_script.cmake
  COMMENT "Removing what install_manifest.txt lists"
  VERBATIM)
