"""Finds and loads libVKPC2: the file named by VKPC2_LIBRARY, else the installed library."""
import ctypes
import ctypes.util
import os

_lib = None


def library():
    """The loaded library (loaded once per process)."""
    global _lib
    if _lib is None:
        path = os.environ.get("VKPC2_LIBRARY") or ctypes.util.find_library("VKPC2") or "libVKPC2.so.1"
        _lib = ctypes.CDLL(path)
    return _lib
