/* Linked into every program of a ThreadSanitizer build (cmake/QemProject.cmake).

   The system's Qt is not built with ThreadSanitizer. Its QMutex and
   QReadWriteLock lock and unlock with atomic operations and futexes inside
   libQt5Core, and it hands queued signals, posted events and queued calls
   from thread to thread under those locks: ThreadSanitizer sees none of it,
   and every value our code guards with a Qt lock or hands over with a queued
   call would be reported as a race. Qt's calls inside libQt5Core stay there,
   but our code (and Qt's other libraries) call these functions through the
   dynamic linker, so the program defines them here, calls Qt's through the
   next definition in the lookup order, and tells ThreadSanitizer what the
   call does:
   - QMutex, QReadWriteLock: lock and unlock, as mutex annotations; a wait on
     a QWaitCondition releases the lock and takes it again;
   - QMetaObject::invokeMethod and QCoreApplication::postEvent: what the
     caller did before is seen by the receiver's thread when it handles the
     event (Qt's event notification hook); a blocking queued call also sees
     what the called function did;
   - QThread::quit and exit, QObject::deleteLater: what the calling thread
     did before is seen by every object deleted later on a deferred delete
     (a thread's objects deleted as it ends, objects deleted on their own
     thread's event loop);
   - QObject's destructor and QThread::wait: what a thread did up to the end
     of the destruction of any object is seen by a thread whose wait for a
     thread's end returned true (a thread deletes its objects as it ends,
     and the waiting thread then frees what they used);
   - QMetaObject::activate (every signal): what the emitting thread did
     before is seen by every queued slot handled afterwards. Qt does not say
     which receivers a signal has, so this one edge is wider than the real
     one: it may hide a race between code before an emission and a queued
     slot of another signal.

   Nothing is suppressed by this: it gives ThreadSanitizer orderings that the
   calls really make. The order in which Qt's locks are taken is not checked
   (each lock is told as a lock that was tried and taken, which the lock-order
   check leaves out), as it was not before: that check covers the pthread
   and standard library mutexes. */

#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* RTLD_NEXT, dladdr */
#endif
#include <dlfcn.h>
#include <pthread.h>
#include <sanitizer/tsan_interface.h>
#include <stdbool.h>
#include <stddef.h>

/* QDeadlineTimer, passed by value: trivially copyable, two integer words. */
struct QemDeadlineTimer {
    long long t1;
    unsigned t2;
    int type;
};

/* The function of that name after this program in the lookup order (Qt's);
   looked up once. */
static void* QemNext(void* volatile* cache, const char* name)
{
    void* function = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (!function) {
        function = dlsym(RTLD_NEXT, name);
        __atomic_store_n(cache, function, __ATOMIC_RELEASE);
    }
    return function;
}

#define QEM_NEXT(type, name)                                   \
    static void* volatile cache;                               \
    __typeof__(type) next = (type)QemNext(&cache, name)

/* A lock that was tried and taken: ordered, but left out of the lock-order
   check. */
#define QEM_UNTRACKED __tsan_mutex_try_lock

/* --- QMutex (QRecursiveMutex shares its functions) -------------------- */

/* Whether the code at a return address is one of Qt's libraries: a lock
   that Qt's own code destroys was handed between Qt's threads by Qt's own
   waits, which the checker cannot see; its end is left to Qt (the lock's
   memory is freed as usual). */
static bool QemInQt(const void* address)
{
    Dl_info info;
    return dladdr(address, &info) && info.dli_fname && __builtin_strstr(info.dli_fname, "/libQt5") != 0;
}

void QemMutexLock(void* mutex) __asm__("_ZN6QMutex4lockEv");
bool QemMutexTryLock(void* mutex, int timeout) __asm__("_ZN6QMutex7tryLockEi");
void QemMutexUnlock(void* mutex) __asm__("_ZN6QMutex6unlockEv");
void QemMutexDestroy(void* mutex) __asm__("_ZN6QMutexD1Ev");
void QemRecursiveMutexDestroy(void* mutex) __asm__("_ZN15QRecursiveMutexD1Ev");

void QemMutexLock(void* mutex)
{
    QEM_NEXT(void (*)(void*), "_ZN6QMutex4lockEv");
    __tsan_mutex_pre_lock(mutex, QEM_UNTRACKED);
    next(mutex);
    __tsan_mutex_post_lock(mutex, QEM_UNTRACKED, 0);
}

bool QemMutexTryLock(void* mutex, int timeout)
{
    QEM_NEXT(bool (*)(void*, int), "_ZN6QMutex7tryLockEi");
    __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
    const bool locked = next(mutex, timeout);
    __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock | (locked ? 0 : __tsan_mutex_try_lock_failed), 0);
    return locked;
}

void QemMutexUnlock(void* mutex)
{
    QEM_NEXT(void (*)(void*), "_ZN6QMutex6unlockEv");
    __tsan_mutex_pre_unlock(mutex, 0);
    next(mutex);
    __tsan_mutex_post_unlock(mutex, 0);
}

void QemMutexDestroy(void* mutex)
{
    QEM_NEXT(void (*)(void*), "_ZN6QMutexD1Ev");
    if (!QemInQt(__builtin_return_address(0)))
        __tsan_mutex_destroy(mutex, 0);
    next(mutex);
}

void QemRecursiveMutexDestroy(void* mutex)
{
    QEM_NEXT(void (*)(void*), "_ZN15QRecursiveMutexD1Ev");
    if (!QemInQt(__builtin_return_address(0)))
        __tsan_mutex_destroy(mutex, 0);
    next(mutex);
}

/* --- QReadWriteLock ----------------------------------------------------- */

/* Unlock does not say whether it ends a read or a write lock: each thread
   counts the read locks it holds. */
enum { QemReadLocksKept = 16 };
static _Thread_local struct {
    void* lock;
    int count;
} qemReadLocks[QemReadLocksKept];

static void QemCountRead(void* lock, int change)
{
    int free = -1;
    for (int i = 0; i < QemReadLocksKept; ++i) {
        if (qemReadLocks[i].lock == lock && qemReadLocks[i].count > 0) {
            qemReadLocks[i].count += change;
            return;
        }
        if (free < 0 && qemReadLocks[i].count == 0)
            free = i;
    }
    if (change > 0 && free >= 0) {
        qemReadLocks[free].lock = lock;
        qemReadLocks[free].count = change;
    }
}

static bool QemHoldsRead(void* lock)
{
    for (int i = 0; i < QemReadLocksKept; ++i)
        if (qemReadLocks[i].lock == lock && qemReadLocks[i].count > 0)
            return true;
    return false;
}

void QemLockForRead(void* lock) __asm__("_ZN14QReadWriteLock11lockForReadEv");
void QemLockForWrite(void* lock) __asm__("_ZN14QReadWriteLock12lockForWriteEv");
bool QemTryLockForRead(void* lock) __asm__("_ZN14QReadWriteLock14tryLockForReadEv");
bool QemTryLockForReadTimed(void* lock, int timeout) __asm__("_ZN14QReadWriteLock14tryLockForReadEi");
bool QemTryLockForWrite(void* lock) __asm__("_ZN14QReadWriteLock15tryLockForWriteEv");
bool QemTryLockForWriteTimed(void* lock, int timeout) __asm__("_ZN14QReadWriteLock15tryLockForWriteEi");
void QemReadWriteUnlock(void* lock) __asm__("_ZN14QReadWriteLock6unlockEv");
void QemReadWriteDestroy(void* lock) __asm__("_ZN14QReadWriteLockD1Ev");

void QemLockForRead(void* lock)
{
    QEM_NEXT(void (*)(void*), "_ZN14QReadWriteLock11lockForReadEv");
    __tsan_mutex_pre_lock(lock, __tsan_mutex_read_lock | QEM_UNTRACKED);
    next(lock);
    __tsan_mutex_post_lock(lock, __tsan_mutex_read_lock | QEM_UNTRACKED, 0);
    QemCountRead(lock, 1);
}

void QemLockForWrite(void* lock)
{
    QEM_NEXT(void (*)(void*), "_ZN14QReadWriteLock12lockForWriteEv");
    __tsan_mutex_pre_lock(lock, QEM_UNTRACKED);
    next(lock);
    __tsan_mutex_post_lock(lock, QEM_UNTRACKED, 0);
}

static bool QemTryLock(void* lock, bool locked, unsigned flags)
{
    __tsan_mutex_post_lock(lock, flags | __tsan_mutex_try_lock | (locked ? 0 : __tsan_mutex_try_lock_failed), 0);
    if (locked && (flags & __tsan_mutex_read_lock))
        QemCountRead(lock, 1);
    return locked;
}

bool QemTryLockForRead(void* lock)
{
    QEM_NEXT(bool (*)(void*), "_ZN14QReadWriteLock14tryLockForReadEv");
    __tsan_mutex_pre_lock(lock, __tsan_mutex_read_lock | __tsan_mutex_try_lock);
    return QemTryLock(lock, next(lock), __tsan_mutex_read_lock);
}

bool QemTryLockForReadTimed(void* lock, int timeout)
{
    QEM_NEXT(bool (*)(void*, int), "_ZN14QReadWriteLock14tryLockForReadEi");
    __tsan_mutex_pre_lock(lock, __tsan_mutex_read_lock | __tsan_mutex_try_lock);
    return QemTryLock(lock, next(lock, timeout), __tsan_mutex_read_lock);
}

bool QemTryLockForWrite(void* lock)
{
    QEM_NEXT(bool (*)(void*), "_ZN14QReadWriteLock15tryLockForWriteEv");
    __tsan_mutex_pre_lock(lock, __tsan_mutex_try_lock);
    return QemTryLock(lock, next(lock), 0);
}

bool QemTryLockForWriteTimed(void* lock, int timeout)
{
    QEM_NEXT(bool (*)(void*, int), "_ZN14QReadWriteLock15tryLockForWriteEi");
    __tsan_mutex_pre_lock(lock, __tsan_mutex_try_lock);
    return QemTryLock(lock, next(lock, timeout), 0);
}

void QemReadWriteUnlock(void* lock)
{
    QEM_NEXT(void (*)(void*), "_ZN14QReadWriteLock6unlockEv");
    const bool read = QemHoldsRead(lock);
    __tsan_mutex_pre_unlock(lock, read ? __tsan_mutex_read_lock : 0);
    next(lock);
    __tsan_mutex_post_unlock(lock, read ? __tsan_mutex_read_lock : 0);
    if (read)
        QemCountRead(lock, -1);
}

void QemReadWriteDestroy(void* lock)
{
    QEM_NEXT(void (*)(void*), "_ZN14QReadWriteLockD1Ev");
    if (!QemInQt(__builtin_return_address(0)))
        __tsan_mutex_destroy(lock, 0);
    next(lock);
}

/* --- QWaitCondition: the wait releases the lock and takes it again ------ */

bool QemWaitMutex(void* condition, void* mutex, unsigned long time) __asm__("_ZN14QWaitCondition4waitEP6QMutexm");
bool QemWaitMutexDeadline(void* condition, void* mutex, struct QemDeadlineTimer deadline)
    __asm__("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
bool QemWaitLock(void* condition, void* lock, unsigned long time) __asm__("_ZN14QWaitCondition4waitEP14QReadWriteLockm");
bool QemWaitLockDeadline(void* condition, void* lock, struct QemDeadlineTimer deadline)
    __asm__("_ZN14QWaitCondition4waitEP14QReadWriteLock14QDeadlineTimer");

static void QemReleaseForWait(void* lock, unsigned flags)
{
    __tsan_mutex_pre_unlock(lock, flags);
    __tsan_mutex_post_unlock(lock, flags);
}

static void QemTakeAfterWait(void* lock, unsigned flags)
{
    __tsan_mutex_pre_lock(lock, flags | QEM_UNTRACKED);
    __tsan_mutex_post_lock(lock, flags | QEM_UNTRACKED, 0);
}

bool QemWaitMutex(void* condition, void* mutex, unsigned long time)
{
    QEM_NEXT(bool (*)(void*, void*, unsigned long), "_ZN14QWaitCondition4waitEP6QMutexm");
    QemReleaseForWait(mutex, 0);
    const bool woken = next(condition, mutex, time);
    QemTakeAfterWait(mutex, 0);
    return woken;
}

bool QemWaitMutexDeadline(void* condition, void* mutex, struct QemDeadlineTimer deadline)
{
    QEM_NEXT(bool (*)(void*, void*, struct QemDeadlineTimer), "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    QemReleaseForWait(mutex, 0);
    const bool woken = next(condition, mutex, deadline);
    QemTakeAfterWait(mutex, 0);
    return woken;
}

bool QemWaitLock(void* condition, void* lock, unsigned long time)
{
    QEM_NEXT(bool (*)(void*, void*, unsigned long), "_ZN14QWaitCondition4waitEP14QReadWriteLockm");
    const unsigned flags = QemHoldsRead(lock) ? __tsan_mutex_read_lock : 0;
    QemReleaseForWait(lock, flags);
    const bool woken = next(condition, lock, time);
    QemTakeAfterWait(lock, flags);
    return woken;
}

bool QemWaitLockDeadline(void* condition, void* lock, struct QemDeadlineTimer deadline)
{
    QEM_NEXT(bool (*)(void*, void*, struct QemDeadlineTimer), "_ZN14QWaitCondition4waitEP14QReadWriteLock14QDeadlineTimer");
    const unsigned flags = QemHoldsRead(lock) ? __tsan_mutex_read_lock : 0;
    QemReleaseForWait(lock, flags);
    const bool woken = next(condition, lock, deadline);
    QemTakeAfterWait(lock, flags);
    return woken;
}

/* --- Events, queued calls and queued signals ---------------------------- */

/* Stands for every queued signal: Qt keeps a signal's receivers to itself.
   An emission releases it before Qt's activation and again once that has
   returned: Qt copies a queued signal's arguments inside the activation, and
   the second release orders those copies before the slot reads them in a
   receiver that takes its event after the emission returned (the usual
   case; a receiver quicker than that is left to the suppression of
   QMetaType::create). */
static char qemQueuedSignals;

/* Stands for every ending of a thread's event loop, every deferred deletion
   asked for and every object destroyed: released by QThread::quit,
   QThread::exit, QObject::deleteLater and after QObject's destructor, taken
   before every deferred delete is delivered and when a wait for a thread's
   end returns true. One stand-in for all of them is wider than the real
   orderings (it may hide a race between two threads' teardowns).
   Qt ends a thread's loop and posts the deletions inside libQt5Core, under
   its own locks. */
static char qemTeardown;

enum {
    QemMetaCallEvent = 43,        /* QEvent::MetaCall */
    QemDeferredDeleteEvent = 52,  /* QEvent::DeferredDelete */
    QemEventTypeOffset = 16,      /* QEvent: vtable, d, then the type */
    QemDirect = 1,                /* Qt::DirectConnection */
    QemBlockingQueued = 3,        /* Qt::BlockingQueuedConnection */
    QemSlotCall = 1,              /* QtPrivate::QSlotObjectBase::Call */
    QemSlotDestroy = 0,           /* ... ::Destroy */
    QemSlotImplOffset = 8         /* QSlotObjectBase: reference count, then impl */
};

/* Qt calls this in the receiver's thread before it delivers any event.
   Not instrumented: it reads the type of an event that Qt made and posted
   under its own locks, which the checker cannot see (its orderings are
   what this function gives). */
__attribute__((no_sanitize_thread)) static bool QemEventNotify(void** data)
{
    void* receiver = data[0];
    const unsigned char* event = (const unsigned char*)data[1];
    if (receiver)
        __tsan_acquire(receiver);
    if (event) {
        unsigned short type;
        __builtin_memcpy(&type, event + QemEventTypeOffset, sizeof type);
        if (type == QemMetaCallEvent)
            __tsan_acquire(&qemQueuedSignals);
        else if (type == QemDeferredDeleteEvent)
            __tsan_acquire(&qemTeardown);
    }
    return false; /* the event is delivered as usual */
}

void QemThreadQuit(void* thread) __asm__("_ZN7QThread4quitEv");
void QemThreadExit(void* thread, int code) __asm__("_ZN7QThread4exitEi");
void QemDeleteLater(void* object) __asm__("_ZN7QObject11deleteLaterEv");

void QemThreadQuit(void* thread)
{
    QEM_NEXT(void (*)(void*), "_ZN7QThread4quitEv");
    __tsan_release(&qemTeardown);
    next(thread);
}

void QemThreadExit(void* thread, int code)
{
    QEM_NEXT(void (*)(void*, int), "_ZN7QThread4exitEi");
    __tsan_release(&qemTeardown);
    next(thread, code);
}

void QemDeleteLater(void* object)
{
    QEM_NEXT(void (*)(void*), "_ZN7QObject11deleteLaterEv");
    __tsan_release(&qemTeardown);
    next(object);
}

/* A thread's end is seen through the teardown stand-in: its objects'
   destruction, its deleteLater calls and its event loop's end, whichever
   came last. */
void QemObjectDestroy(void* object) __asm__("_ZN7QObjectD2Ev");
bool QemThreadWait(void* thread, unsigned long time) __asm__("_ZN7QThread4waitEm");
bool QemThreadWaitDeadline(void* thread, struct QemDeadlineTimer deadline)
    __asm__("_ZN7QThread4waitE14QDeadlineTimer");

void QemObjectDestroy(void* object)
{
    QEM_NEXT(void (*)(void*), "_ZN7QObjectD2Ev");
    next(object);
    __tsan_release(&qemTeardown);
}

bool QemThreadWait(void* thread, unsigned long time)
{
    QEM_NEXT(bool (*)(void*, unsigned long), "_ZN7QThread4waitEm");
    const bool ended = next(thread, time);
    if (ended)
        __tsan_acquire(&qemTeardown);
    return ended;
}

bool QemThreadWaitDeadline(void* thread, struct QemDeadlineTimer deadline)
{
    QEM_NEXT(bool (*)(void*, struct QemDeadlineTimer), "_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = next(thread, deadline);
    if (ended)
        __tsan_acquire(&qemTeardown);
    return ended;
}

__attribute__((constructor)) static void QemRegisterEventNotify(void)
{
    /* QInternal::registerCallback(QInternal::EventNotifyCallback, ...);
       a program without Qt has none. */
    bool (*registerCallback)(int, bool (*)(void**)) =
        (bool (*)(int, bool (*)(void**)))dlsym(RTLD_DEFAULT, "_ZN9QInternal16registerCallbackENS_8CallbackEPFbPPvE");
    if (registerCallback)
        registerCallback(0, QemEventNotify);
}

/* A blocking queued call returns once the called function has run in the
   receiver's thread: the function of its slot object is wrapped, so that
   the end of the call is released to the caller. A queued call's slot
   object is wrapped too: whichever thread drops its last reference (Qt's
   own count) destroys it, the caller's thread when the call ran before
   the caller's reference was dropped, and the destruction is ordered after
   the call, through the receiver and through the slot object itself (the
   receiver may have been deleted between the call and the destruction). */
typedef void (*QemSlotImpl)(int which, void* slot, void* receiver, void** args, bool* ret);
enum { QemSlotsKept = 256 };
static pthread_mutex_t qemSlotLock = PTHREAD_MUTEX_INITIALIZER;
static struct {
    void* slot;
    QemSlotImpl impl;
    void* object; /* the receiver of the call */
} qemSlots[QemSlotsKept];

static void QemWrappedSlot(int which, void* slot, void* receiver, void** args, bool* ret)
{
    QemSlotImpl impl = 0;
    void* object = 0;
    pthread_mutex_lock(&qemSlotLock);
    for (int i = 0; i < QemSlotsKept; ++i) {
        if (qemSlots[i].slot == slot) {
            impl = qemSlots[i].impl;
            object = qemSlots[i].object;
            if (which == QemSlotDestroy)
                qemSlots[i].slot = 0;
            break;
        }
    }
    pthread_mutex_unlock(&qemSlotLock);
    if (!impl)
        return;
    /* The caller destroys the slot object once the call has run. */
    if (which == QemSlotDestroy) {
        __tsan_acquire(object);
        __tsan_acquire(slot);
    }
    impl(which, slot, receiver, args, ret);
    if (which == QemSlotCall) {
        __tsan_release(object);
        __tsan_release(slot);
    }
}

static bool QemWrapSlot(void* slot, void* object)
{
    bool wrapped = false;
    pthread_mutex_lock(&qemSlotLock);
    for (int i = 0; i < QemSlotsKept && !wrapped; ++i) {
        if (!qemSlots[i].slot) {
            QemSlotImpl* impl = (QemSlotImpl*)((char*)slot + QemSlotImplOffset);
            qemSlots[i].slot = slot;
            qemSlots[i].object = object;
            qemSlots[i].impl = *impl;
            *impl = QemWrappedSlot;
            wrapped = true;
        }
    }
    pthread_mutex_unlock(&qemSlotLock);
    return wrapped;
}

bool QemInvokeMethodImpl(void* object, void* slot, int type, void* ret)
    __asm__("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");

bool QemInvokeMethodImpl(void* object, void* slot, int type, void* ret)
{
    QEM_NEXT(bool (*)(void*, void*, int, void*),
             "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    const bool wrapped = type != QemDirect && object && slot && QemWrapSlot(slot, object);
    const bool blocking = wrapped && type == QemBlockingQueued;
    if (object)
        __tsan_release(object);
    const bool invoked = next(object, slot, type, ret);
    if (blocking)
        __tsan_acquire(object);
    return invoked;
}

/* QGenericArgument and QGenericReturnArgument, passed by value. */
struct QemGenericArgument {
    const void* data;
    const char* name;
};
typedef struct QemGenericArgument QemArg;

bool QemInvokeMethodByName(void* object, const char* member, int type, QemArg ret, QemArg a0, QemArg a1, QemArg a2,
                           QemArg a3, QemArg a4, QemArg a5, QemArg a6, QemArg a7, QemArg a8, QemArg a9)
    __asm__("_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument"
            "16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");

bool QemInvokeMethodByName(void* object, const char* member, int type, QemArg ret, QemArg a0, QemArg a1, QemArg a2,
                           QemArg a3, QemArg a4, QemArg a5, QemArg a6, QemArg a7, QemArg a8, QemArg a9)
{
    QEM_NEXT(bool (*)(void*, const char*, int, QemArg, QemArg, QemArg, QemArg, QemArg, QemArg, QemArg, QemArg, QemArg,
                      QemArg, QemArg),
             "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument"
             "16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
    if (object)
        __tsan_release(object);
    return next(object, member, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

void QemPostEvent(void* receiver, void* event, int priority) __asm__("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");

void QemPostEvent(void* receiver, void* event, int priority)
{
    QEM_NEXT(void (*)(void*, void*, int), "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    if (receiver)
        __tsan_release(receiver);
    next(receiver, event, priority);
}

void QemActivate(void* sender, const void* meta, int index, void** args) __asm__("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
void QemActivateIndex(void* sender, int index, void** args) __asm__("_ZN11QMetaObject8activateEP7QObjectiPPv");
void QemActivateRange(void* sender, int offset, int index, void** args) __asm__("_ZN11QMetaObject8activateEP7QObjectiiPPv");

void QemActivate(void* sender, const void* meta, int index, void** args)
{
    QEM_NEXT(void (*)(void*, const void*, int, void**), "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(&qemQueuedSignals);
    next(sender, meta, index, args);
    __tsan_release(&qemQueuedSignals);
}

void QemActivateIndex(void* sender, int index, void** args)
{
    QEM_NEXT(void (*)(void*, int, void**), "_ZN11QMetaObject8activateEP7QObjectiPPv");
    __tsan_release(&qemQueuedSignals);
    next(sender, index, args);
    __tsan_release(&qemQueuedSignals);
}

void QemActivateRange(void* sender, int offset, int index, void** args)
{
    QEM_NEXT(void (*)(void*, int, int, void**), "_ZN11QMetaObject8activateEP7QObjectiiPPv");
    __tsan_release(&qemQueuedSignals);
    next(sender, offset, index, args);
    __tsan_release(&qemQueuedSignals);
}
