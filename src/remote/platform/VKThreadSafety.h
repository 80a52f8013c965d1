// Lock annotations that clang's -Wthread-safety checks at compile time: which lock guards a
// field, which lock a function needs held, takes or gives back. Other compilers see nothing.
#ifndef VK_THREAD_SAFETY_H
#define VK_THREAD_SAFETY_H

#if defined(__clang__) && defined(__has_attribute)
#if __has_attribute(capability)
#define VK_THREAD_ANNOTATION_(x) __attribute__((x))
#endif
#endif
#ifndef VK_THREAD_ANNOTATION_
#define VK_THREAD_ANNOTATION_(x)
#endif

// On a lock type.
#define VK_CAPABILITY(name) VK_THREAD_ANNOTATION_(capability(name))
// On a guard class whose constructor takes a lock and whose destructor gives it back.
#define VK_SCOPED_CAPABILITY VK_THREAD_ANNOTATION_(scoped_lockable)
// On a field: read and written only while the lock is held.
#define VK_GUARDED_BY(lock) VK_THREAD_ANNOTATION_(guarded_by(lock))
// On a pointer field: what it points to is read and written only while the lock is held.
#define VK_PT_GUARDED_BY(lock) VK_THREAD_ANNOTATION_(pt_guarded_by(lock))
// On a function: the caller holds the locks.
#define VK_REQUIRES(...) VK_THREAD_ANNOTATION_(requires_capability(__VA_ARGS__))
// On a function: takes the locks and returns holding them.
#define VK_ACQUIRE(...) VK_THREAD_ANNOTATION_(acquire_capability(__VA_ARGS__))
// On a function: gives back locks the caller held.
#define VK_RELEASE(...) VK_THREAD_ANNOTATION_(release_capability(__VA_ARGS__))
// On a function that returns only when the caller holds the lock (checking it at run time).
#define VK_ASSERT_CAPABILITY(lock) VK_THREAD_ANNOTATION_(assert_capability(lock))
// On a function that takes the lock on a path the analysis cannot follow; say why beside it.
#define VK_NO_THREAD_SAFETY_ANALYSIS VK_THREAD_ANNOTATION_(no_thread_safety_analysis)

#endif
