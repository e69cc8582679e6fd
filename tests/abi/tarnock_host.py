"""A host for the TARNOCK library written against its C header alone, in
Python with ctypes: its own string and array store, its own entry point."""

import ctypes
import os
import unittest

HOST_ENTRY = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_uint16,
                              ctypes.c_size_t, ctypes.c_size_t, ctypes.c_size_t)
PROC = ctypes.CFUNCTYPE(None)


class Export(ctypes.Structure):
    _fields_ = [("ordinal", ctypes.c_uint16), ("name", ctypes.c_char_p),
                ("arguments", ctypes.c_char_p), ("result", ctypes.c_char_p),
                ("proc", ctypes.c_void_p)]


STR_ASSIGN, STR_VIEW, STR_LENGTH, STR_VIEW_Z, STR_CREATE_TEMP, ARRAY_ELEMENT = 21, 23, 24, 78, 79, 80
ARRAY_BASE = 0x1000000


class Host:
    def __init__(self, path=None):
        self.lib = ctypes.CDLL(path or os.environ["TARNOCK_LIBRARY"])
        self.strings = {}   # handle -> ctypes buffer of length + 1 bytes (a NUL after)
        self.lengths = {}
        self.arrays = {}    # handle -> (lower bound, [handles])
        self.temporaries = set()
        self.errors = []
        self.calls = []
        self._next = 1
        self._entry = HOST_ENTRY(self._serve)
        self.lib.tarnock_bind_host.argtypes = [HOST_ENTRY, ctypes.c_void_p]
        self.lib.tarnock_bind_host(self._entry, None)
        self.lib.tarnock_exports.restype = ctypes.POINTER(Export)
        self.lib.tarnock_exports.argtypes = [ctypes.POINTER(ctypes.c_size_t)]

    # The host's own store.
    def make(self, data, temporary=False):
        assert len(data) <= 65535
        handle = self._next
        self._next += 1
        self.strings[handle] = ctypes.create_string_buffer(bytes(data), len(data) + 1)
        self.lengths[handle] = len(data)
        if temporary:
            self.temporaries.add(handle)
        return handle

    def read(self, handle):
        if handle == 0:
            return None
        return self.strings[handle].raw[: self.lengths[handle]]

    def make_array(self, lower, elements):
        handle = ARRAY_BASE + len(self.arrays) + 1
        self.arrays[handle] = (lower, [self.make(e) for e in elements])
        return handle

    def elements(self, handle):
        return [self.read(h) for h in self.arrays[handle][1]]

    def reclaim(self):
        for h in self.temporaries:
            del self.strings[h], self.lengths[h]
        self.temporaries.clear()

    def exports(self):
        count = ctypes.c_size_t()
        rows = self.lib.tarnock_exports(ctypes.byref(count))
        return [(rows[i].ordinal, rows[i].name.decode(), rows[i].arguments.decode(),
                 rows[i].result.decode()) for i in range(count.value)]

    # The entry point the library calls.
    def _serve(self, _host, service, a1, a2, a3):
        self.calls.append(service)
        if service in (STR_VIEW, STR_VIEW_Z, STR_LENGTH):
            if a1 == 0:
                buffer, length = self._empty, 0
            else:
                buffer, length = self.strings[a1], self.lengths[a1]
            if service == STR_LENGTH:
                return length
            if a2:
                ctypes.c_uint16.from_address(a2).value = length
            return ctypes.addressof(buffer)
        if service == STR_CREATE_TEMP:
            data = ctypes.string_at(a1, a2) if a1 else b"\xcd" * a2
            return self.make(data, temporary=True)
        if service == ARRAY_ELEMENT:
            lower, handles = self.arrays[a1]
            index = ctypes.c_int16.from_address(a3).value - lower
            if a2 != 1 or not 0 <= index < len(handles):
                self.errors.append("Subscript out of range")
                return 0
            return handles[index]
        if service == STR_ASSIGN:
            handle = ctypes.c_uint32.from_address(a1).value
            if handle:
                data = ctypes.string_at(a2, a3)
                self.strings[handle] = ctypes.create_string_buffer(data, a3 + 1)
                self.lengths[handle] = a3
            return 0
        self.errors.append("Unknown service %d" % service)
        return 0

    _empty = ctypes.create_string_buffer(b"", 1)

    # Typed access to the exports.
    def function(self, name, restype, *argtypes):
        f = getattr(self.lib, name)
        f.restype = restype
        f.argtypes = list(argtypes)
        return f


class HostTestCase(unittest.TestCase):
    """Tests on the class's Host (cls.host): each test must leave no error the
    host recorded, and its temporary strings are reclaimed after it."""

    def tearDown(self):
        errors, self.host.errors[:] = list(self.host.errors), []
        self.host.reclaim()
        self.assertEqual(errors, [])

    def result(self, handle):
        """The bytes of a result string, None for the null handle."""
        if handle:
            self.assertIn(handle, self.host.temporaries)
        return self.host.read(handle)
