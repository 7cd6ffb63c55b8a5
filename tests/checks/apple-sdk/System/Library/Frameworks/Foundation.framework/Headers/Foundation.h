// Stand-in for Foundation's umbrella header, written by this project for the Apple-target compile
// check (scripts/check-apple.sh); not Apple's header. Only the classes, methods and constants our
// macOS files use, each with its availability and its ownership (ARC's property attributes and the
// method families: alloc, init, new and copy return an object the caller owns, the rest do not) as the
// documentation page named above it gives them.
#pragma once

#include <Availability.h>
#include <CoreFoundation/CoreFoundation.h>
#include <objc/objc.h>

#if !defined(__OBJC__)
#error "Foundation is Objective-C: compile this file as Objective-C++ (.mm)"
#endif

// Constants and globals of the frameworks have C linkage.
#ifdef __cplusplus
#define STANDIN_EXTERN extern "C"
#else
#define STANDIN_EXTERN extern
#endif

// https://developer.apple.com/documentation/objectivec/nsinteger and .../nsuinteger (64-bit on a Mac)
typedef long NSInteger;
typedef unsigned long NSUInteger;

// https://developer.apple.com/documentation/foundation/timeinterval: seconds, a double.
typedef double NSTimeInterval;

@class NSString;
@class NSDate;

// https://developer.apple.com/documentation/objectivec/nsobjectprotocol
@protocol NSObject
- (BOOL)isEqual:(nullable id)object;
- (Class _Nonnull)class;
- (BOOL)respondsToSelector:(SEL _Nonnull)aSelector;
// Reference counting by hand: ARC forbids sending these.
- (nonnull instancetype)retain;
- (oneway void)release;
- (nonnull instancetype)autorelease;
@end

// https://developer.apple.com/documentation/objectivec/nsobject-swift.class: the root class.
__attribute__((objc_root_class))
@interface NSObject<NSObject>
+ (nonnull instancetype)alloc;
+ (nonnull instancetype)new;
- (nonnull instancetype)init;
+ (Class _Nonnull)class;
@end

// https://developer.apple.com/documentation/foundation/nsstring: only named here; Qt makes them
// (QString::toNSString).
@interface NSString : NSObject
@end

// https://developer.apple.com/documentation/foundation/nsdate
@interface NSDate : NSObject
// https://developer.apple.com/documentation/foundation/nsdate/init(timeintervalsincenow:)
+ (nonnull instancetype)dateWithTimeIntervalSinceNow:(NSTimeInterval)secs;
@end

// https://developer.apple.com/documentation/foundation/nsdictionary
@interface NSDictionary<KeyType, ObjectType> : NSObject
@end

// https://developer.apple.com/documentation/foundation/nspredicate
@interface NSPredicate : NSObject
// https://developer.apple.com/documentation/foundation/nspredicate/init(block:) (macOS 10.6)
+ (nonnull NSPredicate*)predicateWithBlock:
    (BOOL (^_Nonnull)(id _Nullable evaluatedObject, NSDictionary<NSString*, id>* _Nullable bindings))block
    STANDIN_MACOS(10.6);
@end

// https://developer.apple.com/documentation/foundation/nsarray
@interface NSArray<ObjectType> : NSObject
// https://developer.apple.com/documentation/foundation/nsarray/count
@property(readonly) NSUInteger count;
// https://developer.apple.com/documentation/foundation/nsarray/array (macOS 10.0): an empty array (of
// the receiving class), not owned by the caller.
+ (nonnull instancetype)array;
@end

// https://developer.apple.com/documentation/foundation/nsmutablearray
@interface NSMutableArray<ObjectType> : NSArray <ObjectType>
// https://developer.apple.com/documentation/foundation/nsmutablearray/add(_:): the array keeps it.
- (void)addObject:(nonnull ObjectType)anObject;
// https://developer.apple.com/documentation/foundation/nsmutablearray/filter(using:) (macOS 10.4)
- (void)filterUsingPredicate:(nonnull NSPredicate*)predicate STANDIN_MACOS(10.4);
@end

// https://developer.apple.com/documentation/foundation/runloop/mode
typedef NSString* NSRunLoopMode;
// https://developer.apple.com/documentation/foundation/runloop/mode/default
STANDIN_EXTERN NSRunLoopMode _Nonnull const NSDefaultRunLoopMode;

// https://developer.apple.com/documentation/foundation/runloop
@interface NSRunLoop : NSObject
// https://developer.apple.com/documentation/foundation/runloop/current
@property(class, readonly, strong, nonnull) NSRunLoop* currentRunLoop;
// https://developer.apple.com/documentation/foundation/runloop/run(mode:before:): runs the loop once,
// or until the date; NO when it could not run at all.
- (BOOL)runMode:(nonnull NSRunLoopMode)mode beforeDate:(nonnull NSDate*)limitDate;
@end

// https://developer.apple.com/documentation/foundation/nsusernotification (macOS 10.8, deprecated in
// 11.0 in favour of the UserNotifications framework)
#define STANDIN_USER_NOTIFICATIONS STANDIN_MACOS_DEPRECATED(10.8, 11.0, "use the UserNotifications framework")

// https://developer.apple.com/documentation/foundation/nsusernotification/activationtype-swift.enum
enum NSUserNotificationActivationType : NSInteger {
    NSUserNotificationActivationTypeNone = 0,
    NSUserNotificationActivationTypeContentsClicked = 1,
    NSUserNotificationActivationTypeActionButtonClicked = 2,
};
typedef enum NSUserNotificationActivationType NSUserNotificationActivationType;

STANDIN_USER_NOTIFICATIONS
@interface NSUserNotification : NSObject
// https://developer.apple.com/documentation/foundation/nsusernotification/title and .../subtitle,
// .../informativetext, .../soundname: copied in.
@property(nullable, copy) NSString* title;
@property(nullable, copy) NSString* subtitle;
@property(nullable, copy) NSString* informativeText;
@property(nullable, copy) NSString* soundName;
// https://developer.apple.com/documentation/foundation/nsusernotification/actualdeliverydate: set by the
// centre when it has delivered the notification.
@property(nullable, readonly, copy) NSDate* actualDeliveryDate;
// https://developer.apple.com/documentation/foundation/nsusernotification/hasactionbutton and
// .../actionbuttontitle: the notification's action button and its title (shown in the alert style).
@property BOOL hasActionButton;
@property(copy, nonnull) NSString* actionButtonTitle;
// https://developer.apple.com/documentation/foundation/nsusernotification/identifier (macOS 10.9): the
// sender's name for the notification, which the centre keeps.
@property(nullable, copy) NSString* identifier STANDIN_MACOS(10.9);
// https://developer.apple.com/documentation/foundation/nsusernotification/activationtype: how the user
// activated it, as the centre tells its delegate.
@property(readonly) NSUserNotificationActivationType activationType;
@end

@class NSUserNotificationCenter;

// https://developer.apple.com/documentation/foundation/nsusernotificationcenterdelegate
@protocol NSUserNotificationCenterDelegate <NSObject>
@optional
// https://developer.apple.com/documentation/foundation/nsusernotificationcenterdelegate/usernotificationcenter(_:shouldpresent:)
- (BOOL)userNotificationCenter:(nonnull NSUserNotificationCenter*)center
     shouldPresentNotification:(nonnull NSUserNotification*)notification STANDIN_USER_NOTIFICATIONS;
// https://developer.apple.com/documentation/foundation/nsusernotificationcenterdelegate/usernotificationcenter(_:didactivate:):
// the user clicked the notification or its action button.
- (void)userNotificationCenter:(nonnull NSUserNotificationCenter*)center
       didActivateNotification:(nonnull NSUserNotification*)notification STANDIN_USER_NOTIFICATIONS;
@end

// https://developer.apple.com/documentation/foundation/nsusernotificationcenter
STANDIN_USER_NOTIFICATIONS
@interface NSUserNotificationCenter : NSObject
// https://developer.apple.com/documentation/foundation/nsusernotificationcenter/default
@property(class, readonly, strong, nonnull) NSUserNotificationCenter* defaultUserNotificationCenter;
// https://developer.apple.com/documentation/foundation/nsusernotificationcenter/delegate: held without
// ownership and without being cleared (unowned(unsafe)): the owner clears it before the delegate goes.
@property(nullable, assign) id<NSUserNotificationCenterDelegate> delegate;
// https://developer.apple.com/documentation/foundation/nsusernotificationcenter/deliver(_:)
- (void)deliverNotification:(nonnull NSUserNotification*)notification;
@end
