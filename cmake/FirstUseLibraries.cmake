# kestrel_first_use_library(<name> <library file>)
#   Makes kestrel::dep::<name> a library that is opened on its first call instead
#   of when the program starts. The target keeps the package's headers and
#   compile flags, but links a static library of one small entry per function
#   that the shared library exports, in place of the library itself:
#   - Each entry jumps through its own slot of a table.
#   - A slot starts out pointing at code that saves the argument registers,
#     has the library opened (once, from any thread) and every slot filled with
#     its function, and jumps to the function with the caller's registers and
#     stack as they were.
#   - Every call after the library's first is one indirect jump.
#   Only functions get entries. Code that uses one of the library's data objects
#   fails to link, which says that this library cannot be opened later.
#   The entries are written at configure time from the library's own symbol
#   table (nm), and again whenever the library file changes.
set(KESTREL_FIRST_USE_DIR ${CMAKE_BINARY_DIR}/first-use)

# The resolver that every library's entries call on their first use. It
# depends on nothing of the engine, so every subsystem's libraries may use it.
add_library(kestrel_first_use STATIC ${CMAKE_SOURCE_DIR}/platform/first-use/FirstUseLibrary.cpp)
target_include_directories(kestrel_first_use PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kestrel_first_use PUBLIC ${CMAKE_DL_LIBS} Threads::Threads)

function(kestrel_first_use_library name library)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${library})
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library}
    OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME +([^\n ]+)" found "${headers}")
  if(failed OR NOT found)
    message(FATAL_ERROR "${library}: no SONAME to open it by")
  endif()
  set(soname ${CMAKE_MATCH_1})
  execute_process(COMMAND ${CMAKE_NM} -D --defined-only ${library}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${library}: nm could not read its symbols")
  endif()
  # Functions only: T and W are code, i is code chosen by the loader. A
  # version after the name (name@@VERSION, as GNU nm prints it) is left off:
  # the library is opened by its default versions.
  string(REGEX MATCHALL "[0-9a-f]+ [TWi] [A-Za-z_][A-Za-z0-9_]*" lines "${symbols}")
  set(functions)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+ [TWi] " "" function "${line}")
    if(NOT function MATCHES "^_(init|fini)$")
      list(APPEND functions ${function})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES functions)
  list(LENGTH functions count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${library}: exports no function")
  endif()

  set(prefix kestrel_first_use_${name})
  set(entries "")
  set(thunks "")
  set(slots "")
  set(names "")
  set(index 0)
  foreach(function IN LISTS functions)
    string(APPEND entries
      "    .p2align 4\n    .globl ${function}\n    .hidden ${function}\n    .type ${function}, @function\n"
      "${function}:\n    jmp *${prefix}_table+${index}*8(%rip)\n    .size ${function}, .-${function}\n")
    string(APPEND thunks ".Lfirst_${index}:\n    movl $${index}, %r11d\n    jmp .Lresolve\n")
    string(APPEND slots "    .quad .Lfirst_${index}\n")
    string(APPEND names "    .asciz \"${function}\"\n")
    math(EXPR index "${index} + 1")
  endforeach()

  set(source ${KESTREL_FIRST_USE_DIR}/${name}.s)
  file(WRITE ${source}.new
"# Written by cmake/FirstUseLibraries.cmake from ${library}: one entry per
# function of ${soname}, which is opened on the first call of any of them.
    .text
${entries}
# Where each slot starts: the function's index for the resolver.
${thunks}
# The first call of function %r11: the argument registers are kept across the
# resolver, which returns the function's address; the stack is as the caller
# left it when the jump is taken.
    .p2align 4
.Lresolve:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r10
    subq $128, %rsp
    movdqa %xmm0, 0(%rsp)
    movdqa %xmm1, 16(%rsp)
    movdqa %xmm2, 32(%rsp)
    movdqa %xmm3, 48(%rsp)
    movdqa %xmm4, 64(%rsp)
    movdqa %xmm5, 80(%rsp)
    movdqa %xmm6, 96(%rsp)
    movdqa %xmm7, 112(%rsp)
    leaq ${prefix}_library(%rip), %rdi
    movl %r11d, %esi
    call kestrelResolveFirstUse@PLT
    movq %rax, %r11
    movdqa 0(%rsp), %xmm0
    movdqa 16(%rsp), %xmm1
    movdqa 32(%rsp), %xmm2
    movdqa 48(%rsp), %xmm3
    movdqa 64(%rsp), %xmm4
    movdqa 80(%rsp), %xmm5
    movdqa 96(%rsp), %xmm6
    movdqa 112(%rsp), %xmm7
    addq $128, %rsp
    popq %r10
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    .cfi_def_cfa %rsp, 8
    jmp *%r11
    .cfi_endproc

    .data
    .p2align 3
    .hidden ${prefix}_table
${prefix}_table:
${slots}
# The library as the resolver sees it (platform/first-use/FirstUseLibrary.h).
    .p2align 3
    .hidden ${prefix}_library
${prefix}_library:
    .quad .Lsoname
    .quad .Lnames
    .quad ${prefix}_table
    .quad ${count}
    .quad 0

    .section .rodata
.Lsoname:
    .asciz \"${soname}\"
.Lnames:
${names}
    .section .note.GNU-stack,\"\",@progbits
")
  file(COPY_FILE ${source}.new ${source} ONLY_IF_DIFFERENT)
  file(REMOVE ${source}.new)

  add_library(${prefix} STATIC ${source})
  target_link_libraries(${prefix} PUBLIC kestrel_first_use)
  add_library(kestrel_${name}_on_first_use INTERFACE)
  foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(value PkgConfig::KDEP_${name} ${property})
    if(value)
      set_property(TARGET kestrel_${name}_on_first_use PROPERTY ${property} "${value}")
    endif()
  endforeach()
  target_link_libraries(kestrel_${name}_on_first_use INTERFACE ${prefix})
  add_library(kestrel::dep::${name} ALIAS kestrel_${name}_on_first_use)
endfunction()
