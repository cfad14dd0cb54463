# kestrel_first_use_library(<name> LIBRARY <file or target> HEADERS <header>... [USAGE <target>])
#   Makes kestrel::dep::<name> a library that is opened on its first call instead
#   of when the program starts. The target keeps the usage requirements of
#   USAGE (a package's imported target: headers, compile flags), but links a
#   static library of one small entry per function that the shared library
#   LIBRARY exports, in place of the library itself:
#   - Each entry jumps through its own slot of a table.
#   - A slot starts out pointing at code that saves the argument registers,
#     has the library opened (once, from any thread) and every slot filled with
#     its function, and jumps to the function with the caller's registers and
#     stack as they were.
#   - Every call after the library's first is one indirect jump.
#   Only functions get entries. Code that uses one of the library's data objects
#   fails to link, which says that this library cannot be opened later.
#   The entries are written at build time from the library's own symbol table
#   (cmake/WriteFirstUseEntries.cmake), and again whenever the library changes.
#
#   The entries are x86-64 code, and they keep only the low 128 bits of the
#   vector registers. So the library is linked as usual, and opened with the
#   program, on any other processor, and when HEADERS (the headers the program
#   includes from it, preprocessed here with USAGE's flags) declare 256- or
#   512-bit vector types, which a function could take in the upper halves of
#   %ymm/%zmm registers.
set(KESTREL_FIRST_USE_DIR ${CMAKE_BINARY_DIR}/first-use)
set(KESTREL_FIRST_USE_WRITER ${CMAKE_CURRENT_LIST_DIR}/WriteFirstUseEntries.cmake)
get_filename_component(KESTREL_FIRST_USE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KESTREL_FIRST_USE_ENTRIES ON)
else()
  set(KESTREL_FIRST_USE_ENTRIES OFF)
  message(STATUS "First-use entries are x86-64 code: on ${CMAKE_SYSTEM_PROCESSOR} every library is linked as usual")
endif()

# The resolver that every library's entries call on their first use. It
# depends on nothing of the engine, so every subsystem's libraries may use it.
add_library(kestrel_first_use STATIC ${KESTREL_FIRST_USE_ROOT}/platform/first-use/FirstUseLibrary.cpp)
target_include_directories(kestrel_first_use PUBLIC ${KESTREL_FIRST_USE_ROOT})
target_link_libraries(kestrel_first_use PUBLIC ${CMAKE_DL_LIBS} Threads::Threads)

# Sets <out> to the first header (and its line) of the preprocessed HEADERS
# that declares a 256- or 512-bit vector type, or to "" when none does. The
# answer is kept in the cache while the headers, the flags and the library
# file stay the same.
function(kestrel_first_use_wide_vectors out name library usage)
  set(flags)
  if(usage)
    get_target_property(directories ${usage} INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(options ${usage} INTERFACE_COMPILE_OPTIONS)
    get_target_property(definitions ${usage} INTERFACE_COMPILE_DEFINITIONS)
    foreach(directory IN LISTS directories)
      if(directory AND NOT directory MATCHES "\\$<")
        list(APPEND flags -I${directory})
      endif()
    endforeach()
    foreach(option IN LISTS options)
      if(option AND NOT option MATCHES "\\$<")
        list(APPEND flags ${option})
      endif()
    endforeach()
    foreach(definition IN LISTS definitions)
      if(definition AND NOT definition MATCHES "\\$<")
        list(APPEND flags -D${definition})
      endif()
    endforeach()
  endif()
  set(source "#include <stddef.h>\n#include <stdio.h>\n")
  foreach(header IN LISTS ARGN)
    if(IS_ABSOLUTE ${header})
      string(APPEND source "#include \"${header}\"\n")
    else()
      string(APPEND source "#include <${header}>\n")
    endif()
  endforeach()
  set(stamp "")
  if(EXISTS ${library})
    file(TIMESTAMP ${library} stamp)
  endif()
  string(MD5 key "${CMAKE_C_COMPILER};${flags};${source};${library};${stamp}")
  if(stamp AND KESTREL_FIRST_USE_WIDE_${name}_KEY STREQUAL key)
    set(${out} "${KESTREL_FIRST_USE_WIDE_${name}}" PARENT_SCOPE)
    return()
  endif()

  file(WRITE ${KESTREL_FIRST_USE_DIR}/${name}-headers.c "${source}")
  execute_process(COMMAND ${CMAKE_C_COMPILER} -E ${flags} ${KESTREL_FIRST_USE_DIR}/${name}-headers.c
    -o ${KESTREL_FIRST_USE_DIR}/${name}-headers.i
    RESULT_VARIABLE failed ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "${name}: its headers (${ARGN}) could not be preprocessed:\n${errors}")
  endif()
  # Line markers say which header each line comes from.
  file(STRINGS ${KESTREL_FIRST_USE_DIR}/${name}-headers.i lines
    REGEX "^# [0-9]+ \"|__m256|__m512|vector_size_*[ (]+(32|64) *\\)")
  file(REMOVE ${KESTREL_FIRST_USE_DIR}/${name}-headers.i)
  set(found "")
  set(header "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^# [0-9]+ \"([^\"]*)\"")
      set(header ${CMAKE_MATCH_1})
    else()
      string(STRIP "${line}" line)
      set(found "${header}: ${line}")
      break()
    endif()
  endforeach()
  set(KESTREL_FIRST_USE_WIDE_${name} "${found}" CACHE INTERNAL "")
  set(KESTREL_FIRST_USE_WIDE_${name}_KEY "${key}" CACHE INTERNAL "")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(kestrel_first_use_library name)
  cmake_parse_arguments(ARG "" "LIBRARY;USAGE" "HEADERS" ${ARGN})
  if(NOT ARG_LIBRARY OR NOT ARG_HEADERS)
    message(FATAL_ERROR "kestrel_first_use_library(${name}): LIBRARY and HEADERS are needed")
  endif()
  set(linked ${ARG_USAGE})
  if(NOT linked)
    set(linked ${ARG_LIBRARY})
  endif()
  set(first_use ${KESTREL_FIRST_USE_ENTRIES})
  if(first_use)
    kestrel_first_use_wide_vectors(wide ${name} "${ARG_LIBRARY}" "${ARG_USAGE}" ${ARG_HEADERS})
    if(wide)
      message(WARNING "${name} is linked as usual, not opened on first use: its headers declare a vector "
        "type wider than the 128 bits the first-use entries keep (${wide})")
      set(first_use OFF)
    endif()
  endif()
  if(NOT first_use)
    add_library(kestrel_${name}_linked INTERFACE)
    target_link_libraries(kestrel_${name}_linked INTERFACE ${linked})
    add_library(kestrel::dep::${name} ALIAS kestrel_${name}_linked)
    return()
  endif()

  set(prefix kestrel_first_use_${name})
  set(source ${KESTREL_FIRST_USE_DIR}/${name}.s)
  if(TARGET ${ARG_LIBRARY})
    set(file $<TARGET_FILE:${ARG_LIBRARY}>)
  else()
    set(file ${ARG_LIBRARY})
  endif()
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DLIBRARY=${file} -DOUTPUT=${source}
      -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP} -P ${KESTREL_FIRST_USE_WRITER}
    DEPENDS ${ARG_LIBRARY} ${KESTREL_FIRST_USE_WRITER}
    COMMENT "Writing the first-use entries of ${name}"
    VERBATIM)
  add_library(${prefix} STATIC ${source})
  target_link_libraries(${prefix} PUBLIC kestrel_first_use)
  add_library(kestrel_${name}_on_first_use INTERFACE)
  if(ARG_USAGE)
    foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
      get_target_property(value ${ARG_USAGE} ${property})
      if(value)
        set_property(TARGET kestrel_${name}_on_first_use PROPERTY ${property} "${value}")
      endif()
    endforeach()
  endif()
  target_link_libraries(kestrel_${name}_on_first_use INTERFACE ${prefix})
  add_library(kestrel::dep::${name} ALIAS kestrel_${name}_on_first_use)
endfunction()
