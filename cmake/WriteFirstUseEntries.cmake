# Writes the first-use entries of one shared library (see FirstUseLibraries.cmake),
# at build time, from the library's own symbol table:
#   cmake -DNAME=<name> -DLIBRARY=<file> -DOUTPUT=<file.s> -DNM=<nm> -DOBJDUMP=<objdump>
#         -P WriteFirstUseEntries.cmake
# The file is rewritten only when its text changes, so an unchanged library
# assembles nothing again.
foreach(argument NAME LIBRARY OUTPUT NM OBJDUMP)
  if(NOT DEFINED ${argument})
    message(FATAL_ERROR "WriteFirstUseEntries.cmake: ${argument} is not given")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
string(REGEX MATCH "SONAME +([^\n ]+)" found "${headers}")
if(failed OR NOT found)
  message(FATAL_ERROR "${LIBRARY}: no SONAME to open it by")
endif()
set(soname ${CMAKE_MATCH_1})
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${LIBRARY}: nm could not read its symbols")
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
  message(FATAL_ERROR "${LIBRARY}: exports no function")
endif()

set(prefix kestrel_first_use_${NAME})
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

file(WRITE ${OUTPUT}.new
"# Written by cmake/WriteFirstUseEntries.cmake from ${LIBRARY}: one entry per
# function of ${soname}, which is opened on the first call of any of them.
    .text
${entries}
# Where each slot starts: the function's index for the resolver.
${thunks}
# The first call of function %r11: the argument registers (the six integer
# ones, %rax with the vector count of a variadic call, %r10 with a static
# chain, and the low 128 bits of %xmm0-7) are kept across the resolver, which
# returns the function's address; the stack is as the caller left it when the
# jump is taken.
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
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
