"""Finds and loads libVKPC2: the file named by VKPC2_LIBRARY, else the library installed under
the same prefix as this package, else the one the system's loader finds."""
import ctypes
import ctypes.util
import glob
import os

_lib = None
_SONAME = "libVKPC2.so.1"


def _beside_package():
    """The library of the prefix this package is installed in (PREFIX/lib/python3/dist-packages/
    vkpc), in PREFIX/lib or a multiarch folder below it; None when there is none."""
    packages = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if os.path.basename(packages) not in ("dist-packages", "site-packages"):
        return None  # not installed: a source tree names its library through VKPC2_LIBRARY
    libdir = os.path.dirname(os.path.dirname(packages))
    for path in [os.path.join(libdir, _SONAME)] + sorted(glob.glob(os.path.join(libdir, "*", _SONAME))):
        if os.path.isfile(path):
            return path
    return None


def library():
    """The loaded library (loaded once per process)."""
    global _lib
    if _lib is None:
        path = (os.environ.get("VKPC2_LIBRARY") or _beside_package() or ctypes.util.find_library("VKPC2")
                or _SONAME)
        _lib = ctypes.CDLL(path)
    return _lib
