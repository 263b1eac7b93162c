#!/usr/bin/env python3
"""A stand-in for KWin's input devices on a private session bus, for the KDE pointer tests.

Serves org.kde.KWin with the device manager at /org/kde/KWin/InputDevice and two devices under
it: event3, a pointer, and event4, a keyboard. Properties are read and set through
org.freedesktop.DBus.Properties as KWin's are; every property set is appended to the log file
given as the first argument ("<device> <property> <value>"). Prints "ready" once the name is
owned.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PROPERTIES = "org.freedesktop.DBus.Properties"
DEVICE = "org.kde.KWin.InputDevice"
MANAGER = "org.kde.KWin.InputDeviceManager"
ROOT = "/org/kde/KWin/InputDevice"


def invalid(what):
    return dbus.exceptions.DBusException(what, name="org.freedesktop.DBus.Error.InvalidArgs")


class Device(dbus.service.Object):
    def __init__(self, bus, name, pointer, log):
        super().__init__(bus, ROOT + "/" + name)
        self.name = name
        self.log = log
        self.values = {
            "sysName": dbus.String(name),
            "pointer": dbus.Boolean(pointer),
            "pointerAcceleration": dbus.Double(0.2),
            "defaultPointerAcceleration": dbus.Double(-0.1),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != DEVICE or name not in self.values:
            raise invalid(name)
        return self.values[name]

    @dbus.service.method(PROPERTIES, in_signature="ssv")
    def Set(self, interface, name, value):
        # KWin's property is a double; anything else is refused, as Qt's D-Bus refuses it.
        if interface != DEVICE or name != "pointerAcceleration" or not isinstance(value, dbus.Double):
            raise invalid(name)
        self.values[name] = value
        with open(self.log, "a", encoding="utf-8") as out:
            out.write(f"{self.name} {name} {float(value)!r}\n")


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, ROOT)

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != MANAGER or name != "devicesSysNames":
            raise invalid(name)
        return dbus.Array(["event3", "event4"], signature="s")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    objects = [Manager(bus), Device(bus, "event3", True, sys.argv[1]),
               Device(bus, "event4", False, sys.argv[1])]
    name = dbus.service.BusName("org.kde.KWin", bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del objects, name


if __name__ == "__main__":
    main()
