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
# first call, so the program's start does not load them: the image, font, text shaping,
# storage, archive, HTTP, WebSocket and audio libraries, each given with the
# headers the program includes from it. V8's library needs zlib and libcrypto
# at its start, and the window GLFW, GLEW and GL. tinyxml2's header code uses
# the library's class tables, which a later opening cannot give. None of these
# libraries takes a vector argument (the entries keep only the low 128 bits of
# the vector registers); kestrel_first_use_library links one whose headers
# declare wider vectors as usual, and says so.
include(cmake/FirstUseLibraries.cmake)
set(KESTREL_FIRST_USE
  "minizip:unzip.h,zip.h" "png:png.h" "jpeg:jpeglib.h" "tiff:tiffio.h" "webp:webp/decode.h,webp/encode.h"
  "freetype:freetype/freetype.h" "fontconfig:fontconfig/fontconfig.h" "harfbuzz:hb.h,hb-ft.h"
  "fribidi:fribidi.h" "sqlite:sqlite3.h"
  "curl:curl/curl.h" "websockets:libwebsockets.h" "openal:AL/al.h,AL/alc.h" "mpg123:mpg123.h"
  "vorbisfile:vorbis/vorbisfile.h" "vorbis:vorbis/codec.h" "vorbisenc:vorbis/vorbisenc.h" "ogg:ogg/ogg.h"
  "uuid:uuid/uuid.h" "dbus:dbus/dbus.h")
set(first_use_names)
foreach(entry IN LISTS KESTREL_FIRST_USE)
  string(REGEX REPLACE ":.*" "" name "${entry}")
  string(REGEX REPLACE "^[^:]*:" "" headers "${entry}")
  string(REPLACE "," ";" first_use_headers_${name} "${headers}")
  list(APPEND first_use_names ${name})
endforeach()

foreach(spec
    "glfw:glfw3" "glew:glew" "zlib:zlib" "minizip:minizip" "png:libpng"
    "jpeg:libjpeg" "tiff:libtiff-4" "webp:libwebp" "freetype:freetype2"
    "fontconfig:fontconfig" "harfbuzz:harfbuzz" "fribidi:fribidi" "sqlite:sqlite3" "tinyxml2:tinyxml2"
    "curl:libcurl" "websockets:libwebsockets" "openal:openal" "mpg123:libmpg123"
    "vorbisfile:vorbisfile" "vorbis:vorbis" "vorbisenc:vorbisenc" "ogg:ogg" "crypto:libcrypto" "uuid:uuid" "espeak:espeak-ng"
    "dbus:dbus-1")
  string(REPLACE ":" ";" parts "${spec}")
  list(GET parts 0 name)
  list(GET parts 1 module)
  pkg_check_modules(KDEP_${name} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(KDEP_${name}_FOUND AND name IN_LIST first_use_names)
    list(GET KDEP_${name}_LINK_LIBRARIES 0 library)
    kestrel_first_use_library(${name} LIBRARY ${library} USAGE PkgConfig::KDEP_${name}
      HEADERS ${first_use_headers_${name}})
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
