// Stand-in for the SDK's Availability.h, written by this project for the Apple-target compile check
// (scripts/check-apple.sh); not Apple's header.
// Written from: https://developer.apple.com/documentation/swift/marking-api-availability-in-objective-c
// (availability is an attribute of each declaration, checked by the compiler against the deployment
// target) and
// https://developer.apple.com/library/archive/documentation/DeveloperTools/Conceptual/cross_development/Using/using.html
// (__MAC_OS_X_VERSION_MIN_REQUIRED is the deployment target, __MAC_OS_X_VERSION_MAX_ALLOWED the SDK's
// version, each as a number such as 101500 for 10.15 or 140000 for 14.0).
#pragma once

#include <TargetConditionals.h>

// The deployment target comes from the compiler (-target <arch>-apple-macos<version>, or
// -mmacos-version-min), never from a number written here.
#ifndef __MAC_OS_X_VERSION_MIN_REQUIRED
#define __MAC_OS_X_VERSION_MIN_REQUIRED __ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__
#endif
// The stand-in describes no particular SDK: it allows everything that its declarations carry.
#ifndef __MAC_OS_X_VERSION_MAX_ALLOWED
#define __MAC_OS_X_VERSION_MAX_ALLOWED 990000
#endif

// The named versions that headers compare with. Numbers, as the documentation gives them.
#define __MAC_NA 9999
#define __MAC_10_6 1060
#define __MAC_10_7 1070
#define __MAC_10_8 1080
#define __MAC_10_9 1090
#define __MAC_10_10 101000
#define __MAC_10_11 101100
#define __MAC_10_12 101200
#define __MAC_10_13 101300
#define __MAC_10_14 101400
#define __MAC_10_15 101500
#define __MAC_11_0 110000
#define __MAC_12_0 120000
#define __MAC_13_0 130000
#define __MAC_14_0 140000
#define __MAC_15_0 150000

// Declarations name their availability with these, spelled as the clang attribute documents it
// (https://clang.llvm.org/docs/AttributeReference.html#availability).
#define STANDIN_MACOS(since) __attribute__((availability(macos, introduced = since)))
#define STANDIN_MACOS_DEPRECATED(since, until, why)                                                          \
    __attribute__((availability(macos, introduced = since, deprecated = until, message = why)))
