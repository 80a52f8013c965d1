"""The blocking simple API: one analyzer per process. Each function raises SimpleError when the
library call returns 0 (VK_FAIL)."""
import ctypes
import datetime
from ctypes import POINTER, byref, c_char_p, c_int, c_int32, c_short, c_ulong

from . import records as R
from ._library import library


class SimpleError(Exception):
    """A simple API call that returned 0; `function` is its name."""

    def __init__(self, function):
        self.function = function
        super().__init__("%s failed" % function)


_prototypes_set = False


def _f(name):
    global _prototypes_set
    lib = library()
    if not _prototypes_set:
        for fname, args in [
            ("VKGetDllVersion", [POINTER(c_short)]), ("VKConnect", [c_char_p]), ("VKDisconnect", []),
            ("VKStartOnline", []), ("VKStop", []), ("VKGetRunStatus", [POINTER(c_int32)]),
            ("VKGetState", [POINTER(c_ulong)]), ("VKEmulationKey", [c_int]),
            ("VKGetDateTime", [POINTER(R.SystemTime)]), ("VKSetDateTime", [R.SystemTime]), ("VKIsAbort", []),
            ("VKGetScreen", [c_char_p]), ("VKImportPcap", [c_char_p]),
            # Exported under C++ names (char* arguments).
            ("_Z10VKImportDTPc", [c_char_p]), ("_Z13VKConvertPcapPcS_", [c_char_p, c_char_p]),
        ]:
            f = getattr(lib, fname)
            f.restype = c_int
            f.argtypes = args
        _prototypes_set = True
    return getattr(lib, name)


def _call(name, *args):
    if _f(name)(*args) != 1:
        raise SimpleError(name)


def dll_version():
    v = c_short()
    _call("VKGetDllVersion", byref(v))
    return v.value


def connect(where):
    """where: "/dev/ttyUSB0", "COMn", "IPv4[:port]", or a USB serial number ("" the first)."""
    _call("VKConnect", ctypes.create_string_buffer(where.encode()))


def disconnect():
    _call("VKDisconnect")


def start_online():
    _call("VKStartOnline")


def stop():
    _call("VKStop")


def is_running():
    run = c_int32()
    _call("VKGetRunStatus", byref(run))
    return bool(run.value)


def state():
    """The last state word the analyzer reported."""
    s = c_ulong()
    _call("VKGetState", byref(s))
    return s.value


def key(code):
    _call("VKEmulationKey", code)


def get_datetime():
    t = R.SystemTime()
    _call("VKGetDateTime", byref(t))
    return datetime.datetime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond)


def set_datetime(when):
    t = R.SystemTime(when.year, when.month, (when.weekday() + 1) % 7, when.day, when.hour, when.minute,
                     when.second, 0)
    _call("VKSetDateTime", t)


def is_aborted():
    return _f("VKIsAbort")() == 1


def save_screen(filename):
    """The analyzer's display as a BMP file."""
    _call("VKGetScreen", ctypes.create_string_buffer(filename.encode()))


def import_pcap(filename):
    """The capture buffer of a stopped LAN board as pcap, or pcapng for a name with ".pcapng"."""
    _call("VKImportPcap", ctypes.create_string_buffer(filename.encode()))


def import_dt(filename):
    """The capture buffer (description and data) of a stopped analyzer as a capture data file."""
    if _f("_Z10VKImportDTPc")(ctypes.create_string_buffer(filename.encode())) != 1:
        raise SimpleError("VKImportDT")


def convert_pcap(dt_filename, pcap_filename):
    """A LAN-board capture data file into pcap, or pcapng for a name with ".pcapng"; needs no
    analyzer. A failed conversion leaves no output file."""
    if _f("_Z13VKConvertPcapPcS_")(ctypes.create_string_buffer(dt_filename.encode()),
                                   ctypes.create_string_buffer(pcap_filename.encode())) != 1:
        raise SimpleError("VKConvertPcap")
