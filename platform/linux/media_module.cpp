// The media libraries (libvips with its loaders, poppler, cairo, FFmpeg) bring some 150 shared
// libraries with them; loading them cost the program's start more than anything else, and the
// Cleaner never uses them. So the program itself does not link them: the media code is built
// into a module beside the helper tools (libqivo-media.so), and every function of it is reached
// through a generated trampoline (media_stubs.cmake). The first call of any of them loads the
// module, looks the function up and puts its address in the trampoline's slot; later calls
// jump straight there. Helper tools and tests link the media code directly.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/tools.h"

extern "C" {
extern void* qivo_media_slots[];
extern const char* const qivo_media_names[];
extern const unsigned long qivo_media_count;

// Called by qivo_media_enter with the trampoline's index; returns the function's address.
__attribute__((visibility("hidden"))) void* qivo_media_resolve(unsigned long index);
}

namespace {

[[noreturn]] void fail(const std::string& what) {
    // A program without its module is a broken installation; nothing sensible can go on.
    std::fprintf(stderr, "qivo: %s\n", what.c_str());
    std::abort();
}

void* module() {
    static void* const handle = [] {
        std::string path;
        try {
            path = qivo::platform::toolPath("libqivo-media.so");
        } catch (const std::exception& error) {
            fail(error.what());
        }
        void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!loaded)
            fail("cannot load " + path + ": " + dlerror());
        return loaded;
    }();
    return handle;
}

}  // namespace

void* qivo_media_resolve(unsigned long index) {
    if (index >= qivo_media_count)
        fail("no media function " + std::to_string(index));
    void* const address = dlsym(module(), qivo_media_names[index]);
    if (!address)
        fail(std::string("the media module lacks ") + qivo_media_names[index]);
    __atomic_store_n(&qivo_media_slots[index], address, __ATOMIC_RELEASE);
    return address;
}

// Entered from a trampoline's first jump with its index pushed above the caller's return
// address. Keeps every argument register (integer and vector) across the lookup, then jumps to
// the function as if it had been called directly.
asm(R"(
    .text
    .globl qivo_media_enter
    .hidden qivo_media_enter
    .type qivo_media_enter, @function
qivo_media_enter:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $136, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq 192(%rsp), %rdi
    call qivo_media_resolve
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $136, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    addq $8, %rsp
    jmp *%r11
    .size qivo_media_enter, .-qivo_media_enter
)");
