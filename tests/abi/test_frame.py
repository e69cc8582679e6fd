"""A host written in Python against the C header alone loads the library,
binds its entry point, reads the export table and calls WEP and
SETUSERCOUNT."""

import ctypes
import unittest

from tarnock_host import Host, PROC


class FrameThroughTheCAbi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = Host()
        lib = cls.host.lib
        lib.tarnock_module_name.restype = ctypes.c_char_p
        lib.tarnock_module_description.restype = ctypes.c_char_p
        lib.tarnock_proc_by_name.restype = ctypes.c_void_p
        lib.tarnock_proc_by_name.argtypes = [ctypes.c_char_p]
        lib.tarnock_proc_by_ordinal.restype = ctypes.c_void_p
        lib.tarnock_proc_by_ordinal.argtypes = [ctypes.c_uint16]

    def test_module_identity(self):
        self.assertEqual(self.host.lib.tarnock_module_name(), b"TARNOCK")
        self.assertEqual(self.host.lib.tarnock_module_description(), b"FENTRALOM Support Library")

    def test_export_table(self):
        rows = self.host.exports()
        ordinals = [r[0] for r in rows]
        self.assertEqual(ordinals, sorted(set(ordinals)))
        self.assertIn((1, "WEP", "int16 reason", "int16"), rows)
        self.assertIn((15, "SETUSERCOUNT", "int16* change", "int16"), rows)
        lib = self.host.lib
        for ordinal, name, _, _ in rows:
            by_name = lib.tarnock_proc_by_name(name.encode())
            self.assertEqual(by_name, lib.tarnock_proc_by_ordinal(ordinal), name)
            self.assertEqual(by_name, ctypes.cast(getattr(lib, name), ctypes.c_void_p).value, name)
        self.assertIsNone(lib.tarnock_proc_by_name(b"wep"))
        self.assertIsNone(lib.tarnock_proc_by_ordinal(0))

    def test_wep(self):
        wep = self.host.function("WEP", ctypes.c_int16, ctypes.c_int16)
        for reason in (0, 1, -1, 32767, -32768):
            self.assertEqual(wep(reason), 1)

    def test_usage_counter(self):
        count = self.host.function("SETUSERCOUNT", ctypes.c_int16, ctypes.POINTER(ctypes.c_int16))

        def add(change):
            variable = ctypes.c_int16(change)
            result = count(ctypes.byref(variable))
            self.assertEqual(variable.value, change)  # never written
            return result

        start = add(0)
        self.assertEqual(start, 0)  # this process is the only one with its instance
        self.assertEqual([add(c) for c in (1, 1, -2, 5)], [1, 2, 0, 5])
        self.assertEqual([add(c) for c in (32767, 1, -32768, -3)], [-32764, -32763, 5, 2])
        add(-2)
        self.assertEqual(add(0), 0)
        self.assertEqual(self.host.calls, [])  # the frame calls no host service


if __name__ == "__main__":
    unittest.main(verbosity=2)
