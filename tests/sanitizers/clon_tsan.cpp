// Linked into every program of a ThreadSanitizer build (VUREZ_SANITIZE=thread),
// never into a normal one.
//
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child
// borrows the parent's memory until it calls exec. The clone interceptor of
// the ThreadSanitizer runtime that comes with g++ 12 treats every clone as a
// fork and runs its after-fork code in that child; sharing the parent's
// memory, the child thereby switches the parent thread to "ignore everything"
// for good and marks the whole process as forked. From the first process a
// thread starts, ThreadSanitizer would silently stop checking that thread
// (and may abort the next thread start with "starting new threads after
// multi-threaded fork"). This definition of clone, found before the
// runtime's, hands such vfork-like calls straight to the C library; every
// other clone still goes through the runtime.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

namespace {

using FuncionClone = int (*)(int (*)(void *), void *, int, void *, ...);

FuncionClone clone_de(void *biblioteca)
{
    return reinterpret_cast<FuncionClone>(dlsym(biblioteca, "clone"));
}

} // namespace

extern "C" __attribute__((visibility("default"))) int clone(int (*fn)(void *), void *pila,
                                                              int opciones, void *arg, ...)
{
    va_list resto;
    va_start(resto, arg);
    pid_t *tid_padre = va_arg(resto, pid_t *);
    void *tls = va_arg(resto, void *);
    pid_t *tid_hijo = va_arg(resto, pid_t *);
    va_end(resto);

    // The runtime's clone is the next definition after this program's; the C
    // library's is the one libc.so.6 holds.
    static const FuncionClone del_runtime = clone_de(RTLD_NEXT);
    static const FuncionClone de_libc = [] {
        void *libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return libc ? clone_de(libc) : nullptr;
    }();

    const bool como_vfork = (opciones & CLONE_VM) && !(opciones & CLONE_THREAD);
    const FuncionClone destino = como_vfork && de_libc ? de_libc : del_runtime;
    return destino(fn, pila, opciones, arg, tid_padre, tls, tid_hijo);
}
