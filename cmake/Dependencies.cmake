find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED)
find_package(X11 REQUIRED)

# Lua errors raised from C++ must unwind C++ frames: use the C++ build of Lua 5.1.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1-c++)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(GLEW REQUIRED IMPORTED_TARGET glew)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
# Not FREETYPE: find_package(X11) runs CMake's FindFreetype, whose FREETYPE_INCLUDE_DIRS (without
# libpng's folder) would hide pkg-config's cached one from the second configure on and change
# every compile line that includes FreeType's headers.
pkg_check_modules(NUV_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# FFTW (double precision) with its threads library, which makes the planner safe to call from
# several threads.
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
find_library(FFTW3_THREADS_LIB NAMES fftw3_threads HINTS ${FFTW3_LIBRARY_DIRS} REQUIRED)
add_library(nuv_fftw3 INTERFACE)
target_link_libraries(nuv_fftw3 INTERFACE ${FFTW3_THREADS_LIB} PkgConfig::FFTW3)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)

find_library(TOLUA_LIB NAMES tolua++5.1 PATHS /usr/lib REQUIRED)
find_path(TOLUA_INCLUDE tolua++.h REQUIRED)
add_library(nuv_tolua INTERFACE)
target_link_libraries(nuv_tolua INTERFACE ${TOLUA_LIB} PkgConfig::LUA)
target_include_directories(nuv_tolua INTERFACE ${TOLUA_INCLUDE})

# LuaSocket's C cores, linked in and registered in package.preload.
find_library(LUASOCKET_LIB NAMES liblua5.1-socket.a lua5.1-socket REQUIRED)
find_library(LUAMIME_LIB NAMES liblua5.1-mime.a lua5.1-mime REQUIRED)
set(LUASOCKET_LUA_DIR /usr/share/lua/5.1 CACHE PATH "Folder of LuaSocket's Lua modules")

if(NUV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(NUV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# nuv_library(<name> SOURCES ... LINKS ...): one static library per folder.
function(nuv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LINKS})
  nuv_layered(${name})
endfunction()

# nuv_test(<name> SOURCES ... LINKS ... [LABELS ...]): one GoogleTest program.
function(nuv_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINKS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE NUV_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                                             NUV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT 600)
endfunction()
