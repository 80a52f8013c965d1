#!/usr/bin/env python3
"""Connects to an analyzer, prints what it is and saves its screen as a BMP file.

usage: show_analyzer.py HOST:PORT [SCREEN.bmp]"""
import sys

import vkpc


def main():
    if len(sys.argv) not in (2, 3) or ":" not in sys.argv[1]:
        sys.exit(__doc__.split("\n\n")[1])
    host, port = sys.argv[1].rsplit(":", 1)
    screen = sys.argv[2] if len(sys.argv) == 3 else "screen.bmp"
    try:
        with vkpc.connect(vkpc.PortOption.tcp(host, int(port))) as analyzer:
            m = analyzer.model
            print("model    %s (0x%08X)" % (m.model, m.dwModel))
            print("board    %s" % (m.exboard or "none"))
            print("firmware %s" % m.version)
            with open(screen, "wb") as f:
                f.write(analyzer.screen())
            print("screen   %s" % screen)
    except vkpc.VKError as e:
        sys.exit("show_analyzer: %s" % e)


if __name__ == "__main__":
    main()
