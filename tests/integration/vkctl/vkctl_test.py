"""vkctl as a process against vksim: output, exit codes, files, progress and JSON."""
import json
import os
import pty
import re
import select
import shlex
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from vksim_process import Simulator

VKCTL = os.environ["VKCTL"]
FIXTURES = os.path.join(os.environ["VK_SOURCE_DIR"], "tests", "fixtures", "lancapture")


def vkctl(*args, **kw):
    """Runs vkctl; returns (exit code, stdout, stderr)."""
    p = subprocess.run([VKCTL, *args], capture_output=True, text=True, timeout=60, **kw)
    return p.returncode, p.stdout, p.stderr


def read(path):
    with open(path, "rb") as f:
        return f.read()


def section(data):
    """(identifier, body size) of a section file."""
    return data[:4].decode("ascii", "replace"), struct.unpack_from("<I", data, 4)[0]


class Dir(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def assertOnlyFiles(self, *names):
        self.assertEqual(sorted(os.listdir(self.tmp.name)), sorted(names))


class AgainstSimulator(Dir):
    def setUp(self):
        super().setUp()
        self.sim = Simulator()
        self.sim.__enter__()
        self.addCleanup(self.sim.stop)

    def run_ok(self, *args):
        rc, out, err = vkctl("-d", self.sim.address, *args)
        self.assertEqual(rc, 0, err)
        return out

    def test_info_names_the_simulated_model(self):
        out = self.run_ok("info")
        self.assertRegex(out, r"(?m)^model +VK-KAPPA1 \(0x00020101\)$")
        self.assertRegex(out, r"(?m)^firmware +2\.00")
        self.assertRegex(out, r"(?m)^state +stopped")

    def test_json_of_info_and_state_follows_the_run_state(self):
        info = json.loads(self.run_ok("--json", "info"))
        self.assertEqual(info["model"], "VK-KAPPA1")
        self.assertEqual(info["model_id"], 0x00020101)
        self.assertEqual(info["version"], "2.00")
        self.assertFalse(info["state"]["running"])
        self.assertEqual(self.run_ok("run"), "running\n")
        state = json.loads(self.run_ok("--json", "state"))
        self.assertTrue(state["running"])
        self.assertEqual(state["system_state"] & 0x100, 0x100)
        self.assertIn("run", state["flags"])
        self.assertEqual(self.run_ok("stop"), "stopped\n")
        self.assertRegex(self.run_ok("state"), r"^stopped \(0x00000000\)\n$")

    def test_info_of_a_first_generation_analyzer_without_state(self):
        with Simulator("--protocol", "v1", "--model", "oskc") as v1:
            rc, out, err = vkctl("-d", v1.address, "info")
            self.assertEqual(rc, 0, err)
            self.assertRegex(out, r"(?m)^model +VK-OSKC \(0x00000003\)$")
            self.assertRegex(out, r"(?m)^firmware +1\.20 \(version 1\.20\)$")
            self.assertRegex(out, r"(?m)^state +not reported")
            info = json.loads(vkctl("-d", v1.address, "--json", "info")[1])
            self.assertEqual((info["version"], info["state"]), ("1.20", None))
            rc, out, err = vkctl("-d", v1.address, "state")
            self.assertEqual(rc, 1, err)
            self.assertIn("VK_RESULT_UNSUPPORTEDREMOTE", err)

    def test_clock_set_and_read_back(self):
        self.assertEqual(self.run_ok("clock", "--set", "2031-07-09 08:07:06"), "2031-07-09 08:07:06\n")
        self.assertEqual(json.loads(self.run_ok("--json", "clock")), {"clock": "2031-07-09 08:07:06"})

    def test_keys_by_name_and_code(self):
        for key in ("ENTER", "enter", "F1", "0x14", "A"):
            with self.subTest(key=key):
                rc, out, err = vkctl("-q", "-d", self.sim.address, "key", key)
                self.assertEqual((rc, out, err), (0, "", ""))

    def test_blocks_go_out_and_come_back_unchanged(self):
        for kind, ident in (("setup", "STUP"), ("table", "STB1"), ("program", "SPG1")):
            with self.subTest(kind=kind):
                first = self.path(kind + ".1")
                self.run_ok(kind, "get", "-o", first)
                data = read(first)
                ident_read, body = section(data)
                self.assertEqual(ident_read, ident)
                self.assertEqual(body + 8, len(data))
                # The body changed in its last bytes goes out and comes back as sent.
                changed = data[:-4] + bytes(b ^ 0xA5 for b in data[-4:])
                sent = self.path(kind + ".sent")
                with open(sent, "wb") as f:
                    f.write(changed)
                self.run_ok(kind, "put", sent)
                second = self.path(kind + ".2")
                self.run_ok(kind, "get", "-o", second)
                self.assertEqual(read(second), changed)
        self.assertOnlyFiles(*[k + e for k in ("setup", "table", "program") for e in (".1", ".sent", ".2")])

    def test_put_refuses_files_of_the_wrong_kind_before_connecting(self):
        table = self.path("t")
        self.run_ok("table", "get", "-o", table)
        good = read(table)
        cases = {
            "a table as a setup": ("setup", good),
            "empty file": ("table", b""),
            "section size beyond the file": ("table", good[:-1]),
            "bytes after the section": ("table", good + b"\0"),
        }
        for name, (kind, data) in cases.items():
            with self.subTest(name):
                with open(self.path("bad"), "wb") as f:
                    f.write(data)
                rc, out, err = vkctl("-d", "tcp:127.0.0.1:1", kind, "put", self.path("bad"))
                self.assertEqual(rc, 2, err)
                self.assertEqual(out, "")
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn("is no %s file" % kind, err)

    def test_screen_as_png_and_bmp(self):
        self.run_ok("screen", "-o", self.path("s.png"))
        png = read(self.path("s.png"))
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(png[12:16], b"IHDR")
        self.assertEqual(struct.unpack(">II", png[16:24]), (320, 240))
        self.run_ok("screen", "-o", self.path("s.bmp"))
        bmp = read(self.path("s.bmp"))
        self.assertEqual(bmp[:2], b"BM")
        self.assertEqual(struct.unpack_from("<I", bmp, 2)[0], len(bmp))
        self.assertEqual(struct.unpack_from("<ii", bmp, 18), (320, 240))
        self.assertOnlyFiles("s.png", "s.bmp")

    def test_log_records_the_link(self):
        log = self.path("comm.log")
        self.run_ok("--log", log, "state")
        text = read(log).decode()
        self.assertIn("======= LogStart =======", text)
        self.assertIn("=======  LogEnd  =======", text)
        self.assertGreater(text.count("\n"), 10)

    def test_progress_bar_only_on_a_terminal(self):
        # Standard error on a pseudo-terminal: the bar is drawn with its total.
        master, slave = pty.openpty()
        p = subprocess.Popen([VKCTL, "-d", self.sim.address, "table", "get", "-o", self.path("t")],
                             stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        seen = b""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            r, _, _ = select.select([master], [], [], 0.5)
            if r:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
            elif p.poll() is not None:
                break
        os.close(master)
        self.assertEqual(p.wait(timeout=30), 0)
        text = seen.decode()
        self.assertIn("\rtable [##############################] 100% 32.1 KiB of 32.1 KiB", text)
        self.assertRegex(text, r"B/s")
        # On a pipe nothing is drawn; --quiet draws nothing either.
        rc, out, err = vkctl("-d", self.sim.address, "table", "get", "-o", self.path("t"))
        self.assertEqual((rc, err), (0, ""))


class Captures(Dir):
    def test_convert_gives_the_golden_files(self):
        for name in ("xb7_monl", "xb6f_mle2", "partial_last_record"):
            for ext in ("pcap", "pcapng"):
                with self.subTest(name=name, ext=ext):
                    out = self.path("%s.%s" % (name, ext))
                    rc, _, err = vkctl("convert", os.path.join(FIXTURES, name + ".dt"), out)
                    self.assertEqual(rc, 0, err)
                    self.assertEqual(read(out), read(os.path.join(FIXTURES, "%s.%s" % (name, ext))))

    def test_convert_refuses_what_is_no_lan_capture(self):
        cases = {
            "not a capture data file": ("bad_identifier.dt", "x.pcap", 2),
            "a standard analyzer's capture": ("standard_monitor_section.dt", "x.pcap", 2),
            "output neither pcap nor pcapng": ("xb7_monl.dt", "x.txt", 2),
            "damaged records": ("truncated_records.dt", "x.pcapng", 1),
        }
        for name, (src, out, code) in cases.items():
            with self.subTest(name):
                rc, stdout, err = vkctl("convert", os.path.join(FIXTURES, src), self.path(out))
                self.assertEqual((rc, stdout), (code, ""), err)
                self.assertEqual(err.count("\n"), 1, err)
        rc, _, err = vkctl("convert", self.path("missing.dt"), self.path("x.pcap"))
        self.assertEqual(rc, 2, err)
        self.assertOnlyFiles()

    def test_capture_of_a_lan_board_as_pcapng_and_as_capture_file(self):
        for name in ("xb7_monl", "xb6f_mle2"):
            src = os.path.join(FIXTURES, name + ".dt")
            with self.subTest(name), Simulator("--model", "lan", "--capture", src) as sim:
                rc, _, err = vkctl("-d", sim.address, "capture", "--duration", "0.2", "-o", self.path(name + ".pcapng"))
                self.assertEqual(rc, 0, err)
                self.assertEqual(read(self.path(name + ".pcapng")), read(os.path.join(FIXTURES, name + ".pcapng")))
                rc, _, err = vkctl("-d", sim.address, "capture", "--duration", "0", "-o", self.path(name + ".dt"))
                self.assertEqual(rc, 0, err)
                self.assertEqual(read(self.path(name + ".dt")), read(src))
                # The measurement was stopped again.
                self.assertRegex(vkctl("-d", sim.address, "state")[1], r"^stopped")

    def test_capture_of_a_standard_analyzer(self):
        with Simulator() as sim:
            rc, _, err = vkctl("-d", sim.address, "capture", "--duration", "0.1", "-o", self.path("c.dt"))
            self.assertEqual(rc, 0, err)
            data = read(self.path("c.dt"))
            self.assertEqual(data[:16], b"VESKORA DATA   \0")
            self.assertEqual(section(data[16:]), ("DINF", 1420))
            self.assertEqual(section(data[16 + 1428:])[0], "MOND")
            rc, _, err = vkctl("-d", sim.address, "capture", "--duration", "0", "-o", self.path("c.pcap"))
            self.assertEqual(rc, 1, err)
            self.assertIn("LAN boards only", err)
        self.assertOnlyFiles("c.dt")

    def test_analyzer_that_goes_away_during_a_capture_leaves_no_file(self):
        sim = Simulator()
        sim.__enter__()
        self.addCleanup(sim.stop)
        p = subprocess.Popen([VKCTL, "-d", sim.address, "capture", "--duration", "20", "-o", self.path("c.dt")],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(1.0)
        sim.proc.kill()
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 3, err)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertOnlyFiles()


class Readme(Dir):
    def test_readme_commands_run(self):
        with open(os.path.join(os.environ["VK_SOURCE_DIR"], "README.md")) as f:
            blocks = [b for b in re.findall(r"```sh\n(.*?)```", f.read(), re.S) if "vkctl -d" in b]
        self.assertEqual(len(blocks), 1)
        commands = [shlex.split(line) for line in blocks[0].splitlines() if line.strip()]
        self.assertGreater(len(commands), 5)
        lan = os.path.join(FIXTURES, "xb7_monl.dt")
        with Simulator("--model", "lan", "--capture", lan) as tcp, Simulator("--pty") as serial:
            for argv in commands:
                argv = [a.replace("127.0.0.1:10001", "127.0.0.1:%d" % tcp.port).replace("/dev/ttyUSB0", serial.device)
                        for a in argv]
                with self.subTest(" ".join(argv)):
                    self.assertEqual(argv[0], "vkctl")
                    p = subprocess.run([VKCTL, *argv[1:]], capture_output=True, text=True, timeout=60,
                                       cwd=self.tmp.name)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    if "--json" in argv:
                        json.loads(p.stdout)
        self.assertOnlyFiles("bench.stp", "screen.png", "capture.dt", "capture.pcapng")
        self.assertEqual(read(self.path("capture.pcapng")), read(os.path.join(FIXTURES, "xb7_monl.pcapng")))


class Failures(Dir):
    def test_usage_errors_exit_2_with_one_line(self):
        cases = {
            "unknown subcommand": ["frobnicate"],
            "no subcommand": [],
            "unknown option": ["--frob", "info"],
            "missing address": ["info"],
            "unknown address kind": ["-d", "carrier:pigeon", "info"],
            "port out of range": ["-d", "tcp:127.0.0.1:70000", "info"],
            "serial path not absolute": ["-d", "serial:ttyUSB0", "info"],
            "unknown speed": ["-d", "serial:/dev/ttyUSB0:12345", "info"],
            "USB serial too long": ["-d", "usb:1234567890123456", "info"],
            "unknown key": ["-d", "tcp:127.0.0.1:1", "key", "TELEPORT"],
            "bad time": ["-d", "tcp:127.0.0.1:1", "clock", "--set", "2024-02-30 00:00:00"],
            "screen type": ["-d", "tcp:127.0.0.1:1", "screen", "-o", self.path("s.jpg")],
            "get without file": ["-d", "tcp:127.0.0.1:1", "setup", "get"],
            "put of a missing file": ["-d", "tcp:127.0.0.1:1", "setup", "put", self.path("none")],
        }
        for name, args in cases.items():
            with self.subTest(name):
                rc, out, err = vkctl(*args)
                self.assertEqual(rc, 2, err)
                self.assertEqual(out, "")
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("vkctl: "), err)
        self.assertOnlyFiles()

    def test_help_everywhere(self):
        for args in ([], ["info"], ["setup"], ["setup", "get"], ["table", "put"], ["clock"], ["screen"]):
            with self.subTest(args=args):
                rc, out, err = vkctl(*args, "--help")
                self.assertEqual(rc, 0, err)
                self.assertIn("Usage:", out)

    def test_nobody_listening_exits_3_naming_the_result(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]  # bound, not listening: connections are refused
            rc, out, err = vkctl("-d", "tcp:127.0.0.1:%d" % port, "setup", "get", "-o", self.path("s"))
        self.assertEqual(rc, 3, err)
        self.assertRegex(err, r"^vkctl: cannot connect to tcp:127\.0\.0\.1:\d+: (VK_RESULT_[A-Z]+|0x8007274D \(connection refused\))\n$")
        self.assertOnlyFiles()

    def test_analyzer_that_goes_away_leaves_no_file(self):
        # A peer that takes the connection and drops it after the first bytes.
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        self.addCleanup(server.close)

        def serve():
            conn, _ = server.accept()
            conn.recv(64)
            conn.close()

        t = threading.Thread(target=serve, daemon=True)
        t.start()
        rc, out, err = vkctl("-d", "tcp:127.0.0.1:%d" % server.getsockname()[1], "setup", "get", "-o",
                             self.path("s"))
        t.join(10)
        self.assertEqual(rc, 3, err)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertRegex(err, r"VK_RESULT_[A-Z]+|\(connection [a-z]+\)")
        self.assertOnlyFiles()

    def test_usb_alone_with_no_analyzer_attached_exits_3(self):
        rc, out, err = vkctl("--json", "scan")
        if rc != 0 or json.loads(out):
            self.skipTest("a USB analyzer is attached")
        for args in (["info"], ["capture", "-o", self.path("c.dt")]):
            with self.subTest(args=args):
                rc, out, err = vkctl("-d", "usb:", *args)
                self.assertEqual(rc, 3, err)
                self.assertEqual(err, "vkctl: cannot connect to usb:: no USB analyzer is attached\n")
        self.assertOnlyFiles()

    def test_scan_lists_as_json(self):
        rc, out, err = vkctl("--json", "scan")
        self.assertEqual(rc, 0, err)
        self.assertIsInstance(json.loads(out), list)


if __name__ == "__main__":
    unittest.main()
