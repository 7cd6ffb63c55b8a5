// Stand-in for CoreFoundation's umbrella header, written by this project for the Apple-target compile
// check (scripts/check-apple.sh); not Apple's header. Only the types and calls our macOS files use.
#pragma once

#include <Availability.h>

#ifdef __cplusplus
extern "C" {
#endif

// https://developer.apple.com/documentation/corefoundation/boolean: CoreFoundation's own Boolean, an
// unsigned char.
typedef unsigned char Boolean;

// https://developer.apple.com/documentation/corefoundation/cftyperef: any CoreFoundation object.
typedef const void* CFTypeRef;

// https://developer.apple.com/documentation/corefoundation/cfurl: toll-free bridged with NSURL.
typedef const struct __attribute__((objc_bridge(NSURL))) __CFURL* CFURLRef;

// https://developer.apple.com/documentation/corefoundation/cferror (macOS 10.5): toll-free bridged with
// NSError, and mutable, unlike most CoreFoundation references.
typedef struct __attribute__((objc_bridge(NSError))) __CFError* CFErrorRef;

// https://developer.apple.com/documentation/corefoundation/cfrelease(_:): gives up one ownership of an
// object the caller owns (one it created or copied, by the Create Rule, or retained); never NULL.
void CFRelease(CFTypeRef _Nonnull cf);

#ifdef __cplusplus
} // extern "C"
#endif
