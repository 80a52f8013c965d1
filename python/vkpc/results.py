"""The library's result codes by name, and the exception that carries a failed one."""

_FACILITY_WIN32 = 7


def _conv(err):
    """A failure built from a system error number."""
    return _signed((err & 0xFFFF) | (_FACILITY_WIN32 << 16) | 0x80000000)


def _own(code):
    """A failure of the library's own."""
    return _signed(0x80000000 | 0x20000000 | (code & 0xFFFF))


def _signed(v):
    return v - (1 << 32) if v & 0x80000000 else v


CODES = {
    "NOERROR": 0, "FALSE": 1,
    "NOINTERFACE": _signed(0x80004002), "INVALIDPOINTER": _signed(0x80004003), "FAILED": _signed(0x80004005),
    "INVALIDFUNCTION": _conv(1), "FILENOTFOUND": _conv(2), "PATHNOTFOUND": _conv(3), "ACCESSDENIED": _conv(5),
    "INVALIDHANDLE": _conv(6), "INVALIDACCESS": _conv(12), "INVALIDDATA": _conv(13), "OUTOFMEMORY": _conv(14),
    "NOMOREFILES": _conv(18), "WRITEPROTECTED": _conv(19), "BADUNIT": _conv(20), "NOTREADY": _conv(21),
    "GENFAILURE": _conv(31), "SHARINGVIOLATION": _conv(32), "HANDLEDISKFULL": _conv(39), "UNSUPPORTED": _conv(50),
    "FILEEXIST": _conv(80), "CANNOTMAKE": _conv(82), "ALREADYASSIGNED": _conv(85), "INVALIDARG": _conv(87),
    "BUFFEROVERFLOW": _conv(111), "DISKFULL": _conv(112), "INVALIDNAME": _conv(123), "BADPATHNAME": _conv(161),
    "BUSY": _conv(170), "ALREADYEXIST": _conv(183), "TIMEOUT": _conv(258), "NOMOREITEMS": _conv(259),
    "ABORTED": _conv(995), "INCOMPLETE": _conv(996), "PENDING": _conv(997), "CANNOTCOMPLETE": _conv(1003),
    "IOERROR": _conv(1117), "DEVNOTCONNECTED": _conv(1167), "NOTFOUND": _conv(1168), "BADDEVICE": _conv(1200),
    "CANCELLED": _conv(1223), "REQABORTED": _conv(1235), "CONABORTED": _conv(1236), "DEVICEREMOVED": _conv(1617),
    "HOSTNOTFOUND": _conv(11001),
    "PORTNOTFOUND": _own(0x0001), "DEVICENOTFOUND": _own(0x0002), "UNITNOTFOUND": _own(0x0003),
    "PORTBUSY": _own(0x0004), "DEVICEBUSY": _own(0x0005), "UNITBUSY": _own(0x0006), "ALREADYOPEN": _own(0x0007),
    "ALREADYCONNECT": _own(0x0008), "UNSUPPORTEDMODEL": _own(0x0009), "UNSUPPORTEDREMOTE": _own(0x000A),
    "REMOTEBUSY": _own(0x000B), "BUFFERPROTECTED": _own(0x000C), "REMOTEFAILED": _own(0x000D),
    "ALREADYINITIALIZED": _own(0x000E), "ANALYZERNOTFOUND": _own(0x000F), "MAXBLOCK_EXIST": _own(0x0100),
    "BIGNUM_EXIST": _own(0x0101), "SHARINGVIOLATIONLF": _own(0x0102), "UNEXPECTEDCHANGE": _own(0x0103),
    "CONDITIONMISMATCH": _own(0x0104), "CANNOTDATAJOINT": _own(0x0105),
}
NAMES = {v: "VK_RESULT_" + k for k, v in CODES.items()}

# Module constants: vkpc.results.TIMEOUT and so on.
globals().update(CODES)


def name(code):
    """'VK_RESULT_TIMEOUT' for a known code, else its hexadecimal value."""
    code = _signed(code & 0xFFFFFFFF)
    return NAMES.get(code, "0x%08X" % (code & 0xFFFFFFFF))


def failed(code):
    return _signed(code & 0xFFFFFFFF) < 0


class VKError(Exception):
    """A failure of the library: `code` is the result (a negative int), `name` its name."""

    def __init__(self, code, what=""):
        self.code = _signed(code & 0xFFFFFFFF)
        self.name = name(self.code)
        super().__init__("%s: %s" % (what, self.name) if what else self.name)


def check(code, what=""):
    """Raises VKError for a failed result; returns the result otherwise."""
    if failed(code):
        raise VKError(code, what)
    return code
