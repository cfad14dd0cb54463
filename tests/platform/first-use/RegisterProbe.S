// The register probe's library (RegisterProbe.h). Its constructor, which runs
// inside the first call's resolver when the library is opened, overwrites
// every register a function may change, so an argument register that the
// first-use entry does not save arrives changed, whatever the resolver itself
// happens to leave in it.
    .text
    .p2align 4
    .globl kestrel_probe_registers
    .type kestrel_probe_registers, @function
kestrel_probe_registers:
    leaq record(%rip), %r11
    movq %rdi, 0(%r11)
    movq %rsi, 8(%r11)
    movq %rdx, 16(%r11)
    movq %rcx, 24(%r11)
    movq %r8, 32(%r11)
    movq %r9, 40(%r11)
    movq %rax, 48(%r11)
    movq %r10, 56(%r11)
    movdqu %xmm0, 64(%r11)
    movdqu %xmm1, 80(%r11)
    movdqu %xmm2, 96(%r11)
    movdqu %xmm3, 112(%r11)
    movdqu %xmm4, 128(%r11)
    movdqu %xmm5, 144(%r11)
    movdqu %xmm6, 160(%r11)
    movdqu %xmm7, 176(%r11)
    movq 8(%rsp), %rax
    movq %rax, 192(%r11)
    movq 16(%rsp), %rax
    movq %rax, 200(%r11)
    ret
    .size kestrel_probe_registers, .-kestrel_probe_registers

    .p2align 4
    .globl kestrel_probe_record
    .type kestrel_probe_record, @function
kestrel_probe_record:
    leaq record(%rip), %rax
    ret
    .size kestrel_probe_record, .-kestrel_probe_record

    .p2align 4
    .type overwriteScratchRegisters, @function
overwriteScratchRegisters:
    movabsq $0x5a5a5a5a5a5a5a5a, %rax
    movq %rax, %rdi
    movq %rax, %rsi
    movq %rax, %rdx
    movq %rax, %rcx
    movq %rax, %r8
    movq %rax, %r9
    movq %rax, %r10
    movq %rax, %r11
    movq %rax, %xmm0
    punpcklqdq %xmm0, %xmm0
    movdqa %xmm0, %xmm1
    movdqa %xmm0, %xmm2
    movdqa %xmm0, %xmm3
    movdqa %xmm0, %xmm4
    movdqa %xmm0, %xmm5
    movdqa %xmm0, %xmm6
    movdqa %xmm0, %xmm7
    movdqa %xmm0, %xmm8
    movdqa %xmm0, %xmm9
    movdqa %xmm0, %xmm10
    movdqa %xmm0, %xmm11
    movdqa %xmm0, %xmm12
    movdqa %xmm0, %xmm13
    movdqa %xmm0, %xmm14
    movdqa %xmm0, %xmm15
    ret
    .size overwriteScratchRegisters, .-overwriteScratchRegisters

    .section .init_array, "aw"
    .p2align 3
    .quad overwriteScratchRegisters

    .bss
    .p2align 4
record:
    .zero 208

    .section .note.GNU-stack, "", @progbits
