// Stand-in for the Objective-C runtime's objc/runtime.h, written by this project for the Apple-target
// compile check (scripts/check-apple.sh); not Apple's header. Only the calls of the reopen hook, each
// with its availability as the documentation page named above it gives it.
#pragma once

#include <Availability.h>
#include <objc/objc.h>

#ifdef __cplusplus
extern "C" {
#endif

// https://developer.apple.com/documentation/objectivec/method: an opaque method of a class.
typedef struct objc_method* Method;

// https://developer.apple.com/documentation/objectivec/class_getinstancemethod(_:_:) (macOS 10.0)
Method _Nullable class_getInstanceMethod(Class _Nullable cls, SEL _Nonnull name);

// https://developer.apple.com/documentation/objectivec/class_addmethod(_:_:_:_:) (macOS 10.5)
BOOL class_addMethod(Class _Nullable cls, SEL _Nonnull name, IMP _Nonnull imp, const char* _Nullable types)
    STANDIN_MACOS(10.5);

// https://developer.apple.com/documentation/objectivec/method_getimplementation(_:) (macOS 10.5)
IMP _Nonnull method_getImplementation(Method _Nonnull m) STANDIN_MACOS(10.5);

// https://developer.apple.com/documentation/objectivec/method_setimplementation(_:_:) (macOS 10.5):
// returns the previous implementation.
IMP _Nonnull method_setImplementation(Method _Nonnull m, IMP _Nonnull imp) STANDIN_MACOS(10.5);

// https://developer.apple.com/documentation/objectivec/imp_implementationwithblock(_:) (macOS 10.7):
// the block is copied (Block_copy) and kept by the runtime.
IMP _Nonnull imp_implementationWithBlock(id _Nonnull block) STANDIN_MACOS(10.7);

#ifdef __cplusplus
} // extern "C"
#endif
