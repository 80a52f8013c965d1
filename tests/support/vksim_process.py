"""Runs the vksim program on a free loopback port for tests written in Python."""
import os
import re
import signal
import subprocess


class Simulator:
    """A vksim process; use as a context manager. `port` is the TCP port it listens on."""

    def __init__(self, *args):
        self.args = [os.environ["VKSIM"], "--port", "0", *args]
        self.proc = None
        self.port = None
        self.device = None  # the pseudo-terminal of --pty

    def __enter__(self):
        self.proc = subprocess.Popen(self.args, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()  # vksim prints its address, then waits
        m = re.search(r"127\.0\.0\.1:(\d+)", line)
        pty = re.search(r"serving (/dev/\S+)", line)
        if not m and not pty:
            self.stop()
            raise RuntimeError("vksim did not start: %r" % line)
        if m:
            self.port = int(m.group(1))
        else:
            self.device = pty.group(1)
        return self

    @property
    def address(self):
        return "tcp:127.0.0.1:%d" % self.port

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)
        if self.proc and self.proc.stdout:
            self.proc.stdout.close()

    def __exit__(self, *exc):
        self.stop()
