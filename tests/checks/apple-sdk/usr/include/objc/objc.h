// Stand-in for the Objective-C runtime's objc/objc.h, written by this project for the Apple-target
// compile check (scripts/check-apple.sh); not Apple's header. The basic types of the language.
#pragma once

#include <TargetConditionals.h>

// https://developer.apple.com/documentation/objectivec/id,
// https://developer.apple.com/documentation/objectivec/class,
// https://developer.apple.com/documentation/objectivec/selector
typedef struct objc_class* Class;
typedef struct objc_object* id;
typedef struct objc_selector* SEL;

// https://developer.apple.com/documentation/objectivec/imp: a method's implementation, called through a
// cast to its real signature.
typedef void (*IMP)(void);

// https://developer.apple.com/documentation/objectivec/bool: a Boolean of the language. On Apple silicon
// it is the C Boolean; on Intel Macs a signed char (which @encode tells apart: "B" against "c"). The
// compiler says which for its target (outside Objective-C, the architecture does), and its @YES and
// @NO follow the same choice.
#if defined(__OBJC_BOOL_IS_BOOL) ? __OBJC_BOOL_IS_BOOL : TARGET_CPU_ARM64
typedef bool BOOL;
#else
typedef signed char BOOL;
#endif

// https://developer.apple.com/documentation/objectivec/yes, .../no and .../nil
#define YES __objc_yes
#define NO __objc_no
#ifndef nil
#define nil nullptr
#endif
#ifndef Nil
#define Nil nullptr
#endif
