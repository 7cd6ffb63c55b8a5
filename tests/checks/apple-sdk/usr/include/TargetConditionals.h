// Stand-in for the SDK's TargetConditionals.h, written by this project for the Apple-target compile
// check (scripts/check-apple.sh); not Apple's header. Only macOS is described: the compiler's target
// (arm64-apple-macos or x86_64-apple-macos) decides everything else.
// Written from: https://developer.apple.com/documentation/xcode/running-code-on-a-specific-version
// (the TARGET_OS_* conditionals a Mac build sees: TARGET_OS_MAC and TARGET_OS_OSX are 1, the
// iPhone, TV, watch and simulator ones 0).
#pragma once

#if !defined(__APPLE__) || !defined(__MACH__)
#error "The stand-in Apple SDK serves only a compiler that targets macOS (-target <arch>-apple-macos)"
#endif

#define TARGET_OS_MAC 1
#define TARGET_OS_OSX 1
#define TARGET_OS_IPHONE 0
#define TARGET_OS_IOS 0
#define TARGET_OS_TV 0
#define TARGET_OS_WATCH 0
#define TARGET_OS_VISION 0
#define TARGET_OS_MACCATALYST 0
#define TARGET_OS_SIMULATOR 0
#define TARGET_OS_EMBEDDED 0

#if defined(__arm64__) || defined(__aarch64__)
#define TARGET_CPU_ARM64 1
#define TARGET_CPU_X86_64 0
#elif defined(__x86_64__)
#define TARGET_CPU_ARM64 0
#define TARGET_CPU_X86_64 1
#else
#error "A Mac is arm64 or x86_64"
#endif

#define TARGET_RT_64_BIT 1
#define TARGET_RT_LITTLE_ENDIAN 1
#define TARGET_RT_BIG_ENDIAN 0
#define TARGET_RT_MAC_MACHO 1
