// A small library of the first-use tests' own (RegisterProbe.S), opened on its
// first call like the outside libraries, whose function records every argument
// register it is entered with. A test that calls it with a distinct value in
// each register sees which of them the first-use entry did not keep.
#pragma once

#include <stdint.h>

// What the probe saw, in the order the caller loads it (RegisterProbe.S and
// the test's caller share this layout).
struct RegisterProbeRecord {
    uint64_t integer[8];    // rdi, rsi, rdx, rcx, r8, r9, rax (AL: a variadic call's vector count), r10
    uint64_t vector[8][2];  // xmm0-7, low and high 64 bits
    uint64_t stack[2];      // the first two words above the return address
};

#ifdef __cplusplus
extern "C" {
#endif

// Records its registers and the two stack words; it takes them as the caller
// left them, so it is called from assembly that sets each one.
void kestrel_probe_registers(void);
// The record of the last call.
const struct RegisterProbeRecord* kestrel_probe_record(void);

#ifdef __cplusplus
}
#endif
