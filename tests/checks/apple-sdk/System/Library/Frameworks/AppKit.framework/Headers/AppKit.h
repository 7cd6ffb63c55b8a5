// Stand-in for AppKit's umbrella header, written by this project for the Apple-target compile check
// (scripts/check-apple.sh); not Apple's header. Only the application object's activation and its
// delegate, with availability and ownership as the documentation page named above each gives them.
#pragma once

#include <Availability.h>
#import <Foundation/Foundation.h>

// https://developer.apple.com/documentation/appkit/nsresponder
@interface NSResponder : NSObject
@end

@class NSApplication;

// https://developer.apple.com/documentation/appkit/nsapplicationdelegate
@protocol NSApplicationDelegate <NSObject>
@optional
// https://developer.apple.com/documentation/appkit/nsapplicationdelegate/applicationshouldhandlereopen(_:hasvisiblewindows:)
- (BOOL)applicationShouldHandleReopen:(nonnull NSApplication*)sender hasVisibleWindows:(BOOL)flag;
@end

// https://developer.apple.com/documentation/appkit/nsapplication
@interface NSApplication : NSResponder
// https://developer.apple.com/documentation/appkit/nsapplication/delegate: a weak reference.
@property(nullable, weak) id<NSApplicationDelegate> delegate;
// https://developer.apple.com/documentation/appkit/nsapplication/activate() (macOS 14.0)
- (void)activate STANDIN_MACOS(14.0);
// https://developer.apple.com/documentation/appkit/nsapplication/activate(ignoringotherapps:)
// (macOS 10.0; deprecated from macOS 14.0 for activate)
- (void)activateIgnoringOtherApps:(BOOL)ignoreOtherApps STANDIN_MACOS_DEPRECATED(10.0, 14.0, "use -activate");
@end

// https://developer.apple.com/documentation/appkit/nsapp: the shared application object.
STANDIN_EXTERN __kindof NSApplication* _Null_unspecified NSApp;
