# Checks that every library includes only the headers of the layers it may use:
#   cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
# Each folder below is one library; an include of another library's folder ("audio/...",
# "cc/waves/...") must name a layer in that library's list. Prints every offending include as
# "<file>: <library> may not include \"<header>\"" and fails when there is one.
# The table is the one docs/architecture.md draws.

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers: give -DSOURCE_DIR=<source tree>")
endif()

set(_platform platform/os platform/mmwave platform/httpserver)
set(_engine engine engine/lua engine/network)
set(_base shell/base ${_engine} ${_platform})

# Longest folders first, so that "engine/lua" is matched before "engine".
set(_libraries
    platform/os platform/mmwave platform/httpserver engine/lua engine/network shell/base engine
    audio cc browser shell bindings app tools)
set(_may_platform/os platform/os)
set(_may_platform/mmwave platform/mmwave platform/os)
set(_may_platform/httpserver platform/httpserver platform/os)
set(_may_engine engine ${_platform})
set(_may_engine/lua engine/lua engine ${_platform})
set(_may_engine/network engine/network engine ${_platform})
set(_may_shell/base ${_base})
set(_may_audio audio ${_base})
set(_may_cc cc audio ${_base})
set(_may_browser browser ${_base})
set(_may_shell shell ${_base})
set(_may_bindings bindings shell cc audio browser ${_base})
set(_may_app app bindings shell cc audio browser ${_base})
set(_may_tools tools bindings shell cc audio browser ${_base})

# The library a path inside the tree belongs to ("" when it is none of them).
function(_library_of path out)
  set(_found "")
  foreach(lib ${_libraries})
    if(path STREQUAL lib OR path MATCHES "^${lib}/")
      set(_found ${lib})
      break()
    endif()
  endforeach()
  set(${out} "${_found}" PARENT_SCOPE)
endfunction()

set(_faults 0)
foreach(lib ${_libraries})
  file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${lib}/*.cpp ${SOURCE_DIR}/${lib}/*.h)
  foreach(f ${_files})
    _library_of(${f} _owner)
    if(NOT _owner STREQUAL lib)
      continue() # a file of a deeper library (engine/lua inside engine) is checked under it
    endif()
    file(STRINGS ${SOURCE_DIR}/${f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${_lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" _header "${line}")
      _library_of(${_header} _target)
      if(_target STREQUAL "" OR NOT _header MATCHES "/")
        continue() # a header of the same folder, or of a dependency
      endif()
      list(FIND _may_${lib} ${_target} _allowed)
      if(_allowed EQUAL -1)
        message("${f}: ${lib} may not include \"${_header}\"")
        math(EXPR _faults "${_faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_faults GREATER 0)
  message(FATAL_ERROR "${_faults} include(s) cross the layers")
endif()
message("every include stays within its library's layers")
