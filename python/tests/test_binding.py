"""The ctypes binding: its records against the C header's layout, its result table against the
header's definitions, and its blocking calls against vksim."""
import ctypes
import datetime
import os
import re
import socket
import subprocess
import sys
import tempfile
import unittest

import vkpc
from vkpc import records as R
from vkpc import results
from vksim_process import Simulator

HEADERS = os.path.join(os.environ["VK_SOURCE_DIR"], "include")


def header(name):
    with open(os.path.join(HEADERS, name)) as f:
        return f.read()


class Layout(unittest.TestCase):
    def test_records_match_the_sizes_and_offsets_the_header_asserts(self):
        types = {"VKREMOTE_PORTOPTION": R.PortOption, "VKREMOTE_REMOTEOPTION": R.RemoteOption,
                 "VKREMOTE_MODELINFO": R.ModelInfo, "VKREMOTE_REQUEST": R.Request,
                 "VKREMOTE_CALLBACK_FUNCTIONS": R.CallbackFunctions,
                 "VKREMOTE_ENUMUSBDEVICES_DEVICEINFO": R.EnumUsbDeviceInfo}
        text = re.sub(r"\s+", " ", header("VKRemote.h"))
        pick = 1 if ctypes.sizeof(ctypes.c_void_p) == 8 else 0
        checked = set()
        for kind, rec, member, values in re.findall(
                r"VK_STATIC_ASSERT\((sizeof|offsetof)\((\w+)(?:, ([\w.]+))?\) == VK_LAYOUT_VALUE\(([^)]*)\)", text):
            if rec not in types:
                continue
            want = eval(values.split(",")[pick])  # plain arithmetic such as 17 * 8
            if kind == "sizeof":
                got = ctypes.sizeof(types[rec])
            else:
                got, cls = 0, types[rec]
                for part in member.split("."):
                    field = getattr(cls, part)
                    got += field.offset
                    cls = dict((f[0], f[1]) for f in self._fields(cls))[part]
            with self.subTest(record=rec, member=member or "size"):
                self.assertEqual(got, want)
            checked.add(rec)
        self.assertEqual(checked, set(types))

    @staticmethod
    def _fields(cls):
        fields = list(cls._fields_)
        for anon in getattr(cls, "_anonymous_", ()):
            union = dict(fields)[anon]
            fields += [(n, t) for n, t in union._fields_]
        return fields

    def test_result_table_matches_the_header(self):
        text = header("VK_new_common_header.h")
        defs = re.findall(r"#define VK_RESULT_(\w+) (.+)", text)
        self.assertGreater(len(defs), 60)
        for name, value in defs:
            m = re.match(r"CONV_VK_RESULT\((\d+)\)", value) or re.match(r"MAKE_VK_RESULT\(1, (0x[0-9A-F]+)\)", value) \
                or re.match(r"\(\(VK_RESULT\)(0x[0-9A-Fa-f]+)u?\)", value)
            self.assertIsNotNone(m, value)
            n = int(m.group(1), 0)
            want = results._conv(n) if value.startswith("CONV") else results._own(n) if value.startswith("MAKE") \
                else results._signed(n)
            with self.subTest(name=name):
                self.assertEqual(results.CODES[name], want)
                self.assertEqual(results.name(want), "VK_RESULT_" + name)

    def test_error_carries_code_and_name(self):
        e = vkpc.VKError(results.TIMEOUT, "connect")
        self.assertEqual((e.code, e.name), (results.TIMEOUT, "VK_RESULT_TIMEOUT"))
        self.assertEqual(str(e), "connect: VK_RESULT_TIMEOUT")
        self.assertEqual(vkpc.VKError(0x8007274D).name, "0x8007274D")


class RemoteApi(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator()
        self.sim.__enter__()
        self.addCleanup(self.sim.stop)
        self.port = vkpc.PortOption.tcp("127.0.0.1", self.sim.port)

    def test_connection_identifies_the_model_and_follows_the_run_state(self):
        states = []
        with vkpc.Remote(self.port) as r:
            r.on_state = states.append
            with r.connection():
                self.assertEqual(r.model.model, "VK-KAPPA1")
                self.assertEqual(r.model.dwModel, 0x00020101)
                self.assertEqual(r.get_state() & R.SYSTEMSTATE_RUN, 0)
                r.measure(True)
                self.assertEqual(r.get_state() & R.SYSTEMSTATE_RUN, R.SYSTEMSTATE_RUN)
                r.measure(False)
                self.assertEqual(r.get_state() & R.SYSTEMSTATE_RUN, 0)
                r.key(R.KEYCODE_ENTER)
        self.assertIn(R.SYSTEMSTATE_RUN, [s & R.SYSTEMSTATE_RUN for s in states])

    def test_blocks_round_trip_with_progress(self):
        seen = []
        with vkpc.connect(self.port) as r:
            table = r.get_block(R.ITEMCODE_TABLEBLOCK, progress=lambda c, t: seen.append((c, t)))
            self.assertEqual(table[:4], b"STB1")
            self.assertEqual(int.from_bytes(table[4:8], "little") + 8, len(table))
            self.assertEqual(seen[-1][0], len(table))
            changed = table[:8] + bytes(b ^ 0x5A for b in table[8:16]) + table[16:]
            r.set_block(R.ITEMCODE_TABLEBLOCK, changed)
            self.assertEqual(r.get_block(R.ITEMCODE_TABLEBLOCK), changed)

    def test_clock_and_screen(self):
        with vkpc.connect(self.port) as r:
            when = datetime.datetime(2030, 1, 2, 3, 4, 5)
            r.set_datetime(when)
            self.assertEqual(r.get_datetime().replace(microsecond=0), when)
            bmp = r.screen()
            self.assertEqual(bmp[:2], b"BM")
            self.assertEqual(int.from_bytes(bmp[18:22], "little"), 320)

    def test_failures_raise_with_the_result(self):
        with vkpc.connect(self.port) as r:
            with self.assertRaises(vkpc.VKError) as cm:
                r.get_dword(0x1234)  # no such item
            self.assertLess(cm.exception.code, 0)
            self.assertEqual(cm.exception.name, results.name(cm.exception.code))
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))  # bound, not listening
            with vkpc.Remote(vkpc.PortOption.tcp("127.0.0.1", s.getsockname()[1])) as r:
                with self.assertRaises(vkpc.VKError) as cm:
                    r.connect()
        self.assertLess(cm.exception.code, 0)
        with self.assertRaises(vkpc.VKError) as cm:
            vkpc.Remote(vkpc.PortOption.tcp("", 1))
        self.assertEqual(cm.exception.code, results.INVALIDARG)


    def test_an_analyzer_that_goes_away_fails_the_next_request(self):
        with vkpc.Remote(self.port) as r:
            r.connect()
            self.sim.proc.kill()
            self.sim.proc.wait(timeout=10)
            with self.assertRaises(vkpc.VKError) as cm:
                for _ in range(20):  # the loss is noticed at the latest by the next request
                    r.get_state()
        self.assertLess(cm.exception.code, 0)


class SimpleApi(unittest.TestCase):
    def test_connect_run_stop_and_clock(self):
        from vkpc import simple
        self.assertEqual(simple.dll_version(), 118)
        with Simulator() as sim:
            simple.connect("127.0.0.1:%d" % sim.port)
            try:
                self.assertFalse(simple.is_running())
                simple.start_online()
                self.assertTrue(simple.is_running())
                self.assertTrue(simple.state() & R.SYSTEMSTATE_RUN)
                simple.stop()
                self.assertFalse(simple.is_running())
                simple.set_datetime(datetime.datetime(2029, 5, 6, 7, 8, 9))
                self.assertEqual(simple.get_datetime(), datetime.datetime(2029, 5, 6, 7, 8, 9))
            finally:
                simple.disconnect()
        with self.assertRaises(simple.SimpleError) as cm:
            simple.connect("no analyzer")
        self.assertEqual(cm.exception.function, "VKConnect")


class CaptureFiles(unittest.TestCase):
    FIXTURES = os.path.join(os.environ["VK_SOURCE_DIR"], "tests", "fixtures", "lancapture")

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_convert_gives_the_golden_file_and_fails_without_leaving_one(self):
        from vkpc import simple
        with tempfile.TemporaryDirectory() as tmp:
            for ext in ("pcap", "pcapng"):
                out = os.path.join(tmp, "x." + ext)
                simple.convert_pcap(os.path.join(self.FIXTURES, "xb7_monl.dt"), out)
                self.assertEqual(self.read(out), self.read(os.path.join(self.FIXTURES, "xb7_monl." + ext)))
            bad = os.path.join(tmp, "bad.pcap")
            with self.assertRaises(simple.SimpleError) as cm:
                simple.convert_pcap(os.path.join(self.FIXTURES, "truncated_records.dt"), bad)
            self.assertEqual(cm.exception.function, "VKConvertPcap")
            self.assertFalse(os.path.exists(bad))

    def test_import_of_the_capture_buffer(self):
        from vkpc import simple
        src = os.path.join(self.FIXTURES, "xb6f_mle2.dt")
        with Simulator("--capture", src) as sim, tempfile.TemporaryDirectory() as tmp:
            simple.connect("127.0.0.1:%d" % sim.port)
            try:
                out = os.path.join(tmp, "c.dt")
                simple.import_dt(out)
                self.assertEqual(self.read(out), self.read(src))
            finally:
                simple.disconnect()


class Scripts(unittest.TestCase):
    def run_script(self, args, **kw):
        env = dict(os.environ)
        return subprocess.run([sys.executable, *args], capture_output=True, text=True, timeout=60, env=env, **kw)

    def test_example_prints_the_model_and_saves_the_screen(self):
        example = os.path.join(os.path.dirname(__file__), "..", "examples", "show_analyzer.py")
        with Simulator() as sim, tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "screen.bmp")
            p = self.run_script([example, "127.0.0.1:%d" % sim.port, out])
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn("VK-KAPPA1", p.stdout)
            with open(out, "rb") as f:
                self.assertEqual(f.read(2), b"BM")

    def test_readme_snippet_runs(self):
        with open(os.path.join(os.environ["VK_SOURCE_DIR"], "README.md")) as f:
            blocks = re.findall(r"```python\n(.*?)```", f.read(), re.S)
        self.assertEqual(len(blocks), 1)
        with Simulator() as sim, tempfile.TemporaryDirectory() as tmp:
            code = blocks[0].replace("10001", str(sim.port))
            p = self.run_script(["-c", code], cwd=tmp)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn("VK-KAPPA1", p.stdout)


if __name__ == "__main__":
    unittest.main()
