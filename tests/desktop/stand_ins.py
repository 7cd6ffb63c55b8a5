#!/usr/bin/python3
"""Stand-ins for two desktop services on the session bus, for the desktop tests.

Usage: stand_ins.py tray
       stand_ins.py portal [COLOR_SCHEME [--without-read-one]]
       stand_ins.py set-color-scheme VALUE
       stand_ins.py notifications RECORD [--without-actions] [--markup]
       stand_ins.py invoke-action ID KEY

tray: a StatusNotifierWatcher with a host registered, as a panel that shows StatusNotifierItems
    provides: items register with it, and it lists them in RegisteredStatusNotifierItems.
portal: the settings portal (org.freedesktop.portal.Settings on org.freedesktop.portal.Desktop) with
    one setting, org.freedesktop.appearance color-scheme (0 no preference, 1 dark, 2 light), read with
    ReadOne, Read (the value wrapped in one more variant, as portals before ReadOne answer) or ReadAll.
    It answers COLOR_SCHEME (default 0) until told otherwise. --without-read-one: a portal from before
    ReadOne, which answers ReadOne as an unknown method.
set-color-scheme: tells the running portal stand-in to change the setting; it then emits
    SettingChanged, as a portal does when the user picks another scheme.
notifications: a notification service (org.freedesktop.Notifications) that shows nothing and appends
    each Notify call to RECORD as one JSON line: id, app_name, summary, body, actions, the time-out.
    It announces the capability "actions" unless --without-actions, and "body-markup" with --markup.
invoke-action: tells the running notification stand-in that the user chose the action KEY of the
    notification numbered ID; it then emits ActionInvoked(ID, KEY), as a service does.

Runs with Debian's python3 (python3-dbus, python3-gi). Each service runs until it is ended.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PROPERTIES = "org.freedesktop.DBus.Properties"

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
# The stand-in's own interface, through which the test changes the setting.
CONTROL = "org.tolvane.test.PortalControl"
APPEARANCE = "org.freedesktop.appearance"
COLOR_SCHEME = "color-scheme"


WATCHER_INTROSPECTION = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self.items = []

    @dbus.service.method(WATCHER_NAME, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names its bus name, or only its path on the caller's connection.
        item = sender + service if service.startswith("/") else service + "/StatusNotifierItem"
        if item not in self.items:
            self.items.append(item)
        print("registered", item, flush=True)
        self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER_NAME, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER_NAME, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER_NAME, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    # Clients that read properties through introspection (Qt's QDBusInterface) need them described.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s")
    def Introspect(self):
        return WATCHER_INTROSPECTION

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()


class Portal(dbus.service.Object):
    def __init__(self, bus, scheme, read_one):
        super().__init__(bus, PORTAL_PATH)
        self.scheme = scheme
        self.read_one = read_one

    def value(self, namespace, key):
        if namespace == APPEARANCE and key == COLOR_SCHEME:
            return dbus.UInt32(self.scheme)
        raise dbus.exceptions.DBusException(
            "Requested setting not found", name="org.freedesktop.portal.Error.NotFound")

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        if not self.read_one:
            raise dbus.exceptions.DBusException(
                "No such method ReadOne", name="org.freedesktop.DBus.Error.UnknownMethod")
        return self.value(namespace, key)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        return dbus.UInt32(self.value(namespace, key), variant_level=2)

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        return {APPEARANCE: {COLOR_SCHEME: dbus.UInt32(self.scheme)}}

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method(CONTROL, in_signature="u", out_signature="")
    def SetColorScheme(self, scheme):
        self.scheme = int(scheme)
        print("color-scheme", self.scheme, flush=True)
        self.SettingChanged(APPEARANCE, COLOR_SCHEME, dbus.UInt32(self.scheme, variant_level=1))

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return dbus.UInt32(2 if self.read_one else 1)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": self.Get(interface, "version")}


NOTIFICATIONS_NAME = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
NOTIFICATIONS_CONTROL = "org.tolvane.test.NotificationsControl"


class Notifications(dbus.service.Object):
    def __init__(self, bus, record, actions, markup):
        super().__init__(bus, NOTIFICATIONS_PATH)
        self.record = record
        self.actions = actions
        self.markup = markup
        self.last_id = 0

    @dbus.service.method(NOTIFICATIONS_NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return (["body"] + (["actions"] if self.actions else [])
                + (["body-markup"] if self.markup else []))

    @dbus.service.method(NOTIFICATIONS_NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        with open(self.record, "a", encoding="utf-8") as record:
            record.write(json.dumps({"id": self.last_id, "app_name": str(app_name), "summary": str(summary),
                                     "body": str(body), "actions": [str(a) for a in actions],
                                     "timeout": int(timeout)}) + "\n")
        return dbus.UInt32(self.last_id)

    @dbus.service.method(NOTIFICATIONS_NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        self.NotificationClosed(notification_id, dbus.UInt32(3))

    @dbus.service.method(NOTIFICATIONS_NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("stand-in", "tolvane tests", "1", "1.2")

    @dbus.service.signal(NOTIFICATIONS_NAME, signature="us")
    def ActionInvoked(self, notification_id, key):
        pass

    @dbus.service.signal(NOTIFICATIONS_NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.method(NOTIFICATIONS_CONTROL, in_signature="us", out_signature="")
    def Invoke(self, notification_id, key):
        print("action", int(notification_id), key, flush=True)
        self.ActionInvoked(dbus.UInt32(notification_id), key)


def serve(make, name):
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = make(bus)
    # The name is owned as long as its object lives.
    owned = dbus.service.BusName(name, bus, do_not_queue=True)
    print("serving", owned.get_name(), flush=True)
    if isinstance(keep, Watcher):
        keep.StatusNotifierHostRegistered()
    GLib.MainLoop().run()


def main(argv):
    if len(argv) >= 2 and argv[1] == "tray":
        serve(Watcher, WATCHER_NAME)
    elif len(argv) >= 2 and argv[1] == "portal":
        scheme = int(argv[2]) if len(argv) > 2 else 0
        read_one = "--without-read-one" not in argv[3:]
        serve(lambda bus: Portal(bus, scheme, read_one), PORTAL_NAME)
    elif len(argv) >= 3 and argv[1] == "notifications":
        actions = "--without-actions" not in argv[3:]
        markup = "--markup" in argv[3:]
        serve(lambda bus: Notifications(bus, argv[2], actions, markup), NOTIFICATIONS_NAME)
    elif len(argv) == 4 and argv[1] == "invoke-action":
        bus = dbus.SessionBus()
        service = bus.get_object(NOTIFICATIONS_NAME, NOTIFICATIONS_PATH)
        service.Invoke(dbus.UInt32(int(argv[2])), argv[3], dbus_interface=NOTIFICATIONS_CONTROL)
    elif len(argv) == 3 and argv[1] == "set-color-scheme":
        bus = dbus.SessionBus()
        portal = bus.get_object(PORTAL_NAME, PORTAL_PATH)
        portal.SetColorScheme(dbus.UInt32(int(argv[2])), dbus_interface=CONTROL)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
