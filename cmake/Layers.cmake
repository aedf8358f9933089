# The layers, held by the build: nuv_layered(<target>...) names the libraries and programs held to
# the layer table of cmake/check-layers.sh; nuv_check_layers_before(<target>) runs that check once
# they are all built (it reads what their compiler read, and every include line of their folders)
# and before <target> is built, so that an include that crosses the layers fails the build.
set(_nuv_layers_check ${CMAKE_CURRENT_LIST_DIR}/check-layers.sh)

function(nuv_layered)
  set_property(GLOBAL APPEND PROPERTY NUV_LAYERED_TARGETS ${ARGN})
endfunction()

function(nuv_check_layers_before target)
  get_property(_targets GLOBAL PROPERTY NUV_LAYERED_TARGETS)
  # Written only when the check passes: a failed check runs again on the next build.
  set(_checked ${CMAKE_BINARY_DIR}/CMakeFiles/nuv_layers.checked)
  add_custom_command(
    OUTPUT ${_checked}
    COMMAND bash ${_nuv_layers_check} ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_MAKE_PROGRAM}
    COMMAND ${CMAKE_COMMAND} -E touch ${_checked}
    DEPENDS ${_targets} ${_nuv_layers_check}
    COMMENT "Checking that every library includes only the layers it may use"
    VERBATIM)
  add_custom_target(nuv_layers ALL DEPENDS ${_checked})
  add_dependencies(${target} nuv_layers)
endfunction()
