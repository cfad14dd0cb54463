# Imported targets for every outside library, from Debian's packages; V8 from the
# copy of libnode that tools/setup.sh unpacks into third_party/libnode.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED)
find_package(GTest REQUIRED)
if(KESTREL_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# The libraries that nothing needs before the first frame are opened on their
# first call, so the program's start does not load them: the image, font,
# storage, archive, WebSocket and audio libraries. V8's library needs zlib and
# libcrypto at its start, and the window GLFW, GLEW and GL. tinyxml2's header
# code uses the library's class tables, which a later opening cannot give.
include(cmake/FirstUseLibraries.cmake)
set(KESTREL_FIRST_USE minizip png jpeg tiff webp freetype fontconfig sqlite websockets
  openal mpg123 vorbisfile vorbis vorbisenc ogg uuid)

foreach(spec
    "glfw:glfw3" "glew:glew" "zlib:zlib" "minizip:minizip" "png:libpng"
    "jpeg:libjpeg" "tiff:libtiff-4" "webp:libwebp" "freetype:freetype2"
    "fontconfig:fontconfig" "sqlite:sqlite3" "tinyxml2:tinyxml2"
    "curl:libcurl" "websockets:libwebsockets" "openal:openal" "mpg123:libmpg123"
    "vorbisfile:vorbisfile" "vorbis:vorbis" "vorbisenc:vorbisenc" "ogg:ogg" "crypto:libcrypto" "uuid:uuid" "espeak:espeak-ng")
  string(REPLACE ":" ";" parts "${spec}")
  list(GET parts 0 name)
  list(GET parts 1 module)
  pkg_check_modules(KDEP_${name} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(KDEP_${name}_FOUND AND name STREQUAL "curl")
    # libcurl is opened on its first use (platform/CurlOnFirstUse.cpp): only
    # its headers are taken here, so its libraries stay out of the start-up.
    add_library(kestrel_curl_headers INTERFACE)
    target_include_directories(kestrel_curl_headers SYSTEM INTERFACE ${KDEP_curl_INCLUDE_DIRS})
    target_link_libraries(kestrel_curl_headers INTERFACE ${CMAKE_DL_LIBS})
    add_library(kestrel::dep::curl ALIAS kestrel_curl_headers)
  elseif(KDEP_${name}_FOUND AND name IN_LIST KESTREL_FIRST_USE)
    list(GET KDEP_${name}_LINK_LIBRARIES 0 library)
    kestrel_first_use_library(${name} ${library})
  elseif(KDEP_${name}_FOUND)
    add_library(kestrel::dep::${name} ALIAS PkgConfig::KDEP_${name})
  endif()
endforeach()

set(KESTREL_V8_ROOT ${CMAKE_SOURCE_DIR}/third_party/libnode/usr)
set(KESTREL_V8_LIB ${KESTREL_V8_ROOT}/lib/x86_64-linux-gnu/libnode.so.108)
if(NOT EXISTS ${KESTREL_V8_ROOT}/include/node/v8.h OR NOT EXISTS ${KESTREL_V8_LIB})
  message(FATAL_ERROR "V8 not found in third_party/libnode: run tools/setup.sh first")
endif()
add_library(kestrel_v8 SHARED IMPORTED GLOBAL)
set_target_properties(kestrel_v8 PROPERTIES
  IMPORTED_LOCATION ${KESTREL_V8_LIB}
  IMPORTED_NO_SONAME OFF)
# Debian builds V8 without pointer compression and with 64-bit smis; the headers
# must be told the same.
# include/node is the subset Node installs; the full set of the same V8 beside it
# adds the fast call interface (v8-fast-api-calls.h).
target_include_directories(kestrel_v8 SYSTEM INTERFACE ${KESTREL_V8_ROOT}/include/node
  ${KESTREL_V8_ROOT}/include/nodejs/deps/v8/include)
target_compile_definitions(kestrel_v8 INTERFACE V8_DEPRECATION_WARNINGS=0 V8_IMMINENT_DEPRECATION_WARNINGS=0)
add_library(kestrel::dep::v8 ALIAS kestrel_v8)
# The program and the tests find libnode beside the build through an rpath.
set(CMAKE_BUILD_RPATH ${KESTREL_V8_ROOT}/lib/x86_64-linux-gnu)
