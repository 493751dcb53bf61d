"""A small VST 2 host over ctypes: the project's plug-in library driven through its binary
interface alone, as a host drives it, for the bits the package must give."""
import ctypes

import numpy as np

_MASTER = ctypes.CFUNCTYPE(ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_ssize_t,
                           ctypes.c_void_p, ctypes.c_float)
_DISPATCH = _MASTER
_PROCESS32 = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ctypes.POINTER(ctypes.c_float)),
                              ctypes.POINTER(ctypes.POINTER(ctypes.c_float)), ctypes.c_int32)
_PROCESS64 = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ctypes.POINTER(ctypes.c_double)),
                              ctypes.POINTER(ctypes.POINTER(ctypes.c_double)), ctypes.c_int32)
_SET = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_float)
_GET = ctypes.CFUNCTYPE(ctypes.c_float, ctypes.c_void_p, ctypes.c_int32)


class _AEffect(ctypes.Structure):
    _fields_ = [("magic", ctypes.c_int32), ("dispatcher", _DISPATCH), ("process", _PROCESS32),
                ("setParameter", _SET), ("getParameter", _GET), ("numPrograms", ctypes.c_int32),
                ("numParams", ctypes.c_int32), ("numInputs", ctypes.c_int32), ("numOutputs", ctypes.c_int32),
                ("flags", ctypes.c_int32), ("resvd1", ctypes.c_ssize_t), ("resvd2", ctypes.c_ssize_t),
                ("initialDelay", ctypes.c_int32), ("realQualities", ctypes.c_int32),
                ("offQualities", ctypes.c_int32), ("ioRatio", ctypes.c_float), ("object", ctypes.c_void_p),
                ("user", ctypes.c_void_p), ("uniqueID", ctypes.c_int32), ("version", ctypes.c_int32),
                ("processReplacing", _PROCESS32), ("processDoubleReplacing", _PROCESS64),
                ("future", ctypes.c_char * 56)]


@_MASTER
def _master(effect, opcode, index, value, ptr, opt):
    return 2400 if opcode == 1 else 0  # audioMasterVersion


_EFF_OPEN, _EFF_CLOSE, _EFF_SET_SAMPLE_RATE, _EFF_SET_BLOCK_SIZE, _EFF_MAINS_CHANGED = 0, 1, 10, 11, 12
_LIBC = ctypes.CDLL(None)


def srand(seed):
    _LIBC.srand(ctypes.c_uint(seed))


class Plugin:
    """One instance of the library at `path`; its noise seeds are the next two draws of rand()."""

    def __init__(self, path, rate, stored_values):
        self._library = ctypes.CDLL(path, mode=ctypes.RTLD_LOCAL)
        main = self._library.VSTPluginMain
        main.restype = ctypes.POINTER(_AEffect)
        main.argtypes = [_MASTER]
        self._effect = main(_master)
        self._address = ctypes.cast(self._effect, ctypes.c_void_p)
        e = self._effect.contents
        e.dispatcher(self._address, _EFF_OPEN, 0, 0, None, 0.0)
        e.dispatcher(self._address, _EFF_SET_SAMPLE_RATE, 0, 0, None, rate)
        e.dispatcher(self._address, _EFF_SET_BLOCK_SIZE, 0, 4096, None, 0.0)
        for index, value in enumerate(stored_values):
            e.setParameter(self._address, index, value)
        e.dispatcher(self._address, _EFF_MAINS_CHANGED, 0, 1, None, 0.0)

    def process(self, left, right, block):
        """Two channels through processReplacing or processDoubleReplacing in calls of `block`."""
        dtype = left.dtype
        scalar = ctypes.c_float if dtype == np.float32 else ctypes.c_double
        call = self._effect.contents.processReplacing if dtype == np.float32 else \
            self._effect.contents.processDoubleReplacing
        inputs = [np.ascontiguousarray(left), np.ascontiguousarray(right)]
        outputs = [np.empty_like(inputs[0]), np.empty_like(inputs[1])]
        for start in range(0, len(left), block):
            n = min(block, len(left) - start)
            ins = (ctypes.POINTER(scalar) * 2)(*(a[start:].ctypes.data_as(ctypes.POINTER(scalar)) for a in inputs))
            outs = (ctypes.POINTER(scalar) * 2)(*(a[start:].ctypes.data_as(ctypes.POINTER(scalar)) for a in outputs))
            call(self._address, ins, outs, n)
        return outputs

    def close(self):
        self._effect.contents.dispatcher(self._address, _EFF_CLOSE, 0, 0, None, 0.0)
