"""Reads what a Windows program (a PE image, 32- or 64-bit) declares about
itself: the functions it imports from each DLL and its resources (version
strings, manifest, icon sizes). Only the parts the tests look at, straight
from the file, without running it."""

import struct

IMAGE_DIRECTORY_ENTRY_IMPORT = 1
IMAGE_DIRECTORY_ENTRY_RESOURCE = 2
RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24


class PeError(Exception):
    pass


class PeImage:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:2] != b"MZ":
            raise PeError(f"{path}: no MZ header")
        pe = self._u32(0x3C)
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise PeError(f"{path}: no PE signature")
        self.machine, sections = struct.unpack_from("<HH", self.data, pe + 4)
        optional_size = struct.unpack_from("<H", self.data, pe + 20)[0]
        optional = pe + 24
        magic = struct.unpack_from("<H", self.data, optional)[0]
        if magic == 0x10B:
            self.bits = 32
            directories = optional + 96
        elif magic == 0x20B:
            self.bits = 64
            directories = optional + 112
        else:
            raise PeError(f"{path}: unknown optional header magic {magic:#x}")
        count = self._u32(directories - 4)
        self.directories = [struct.unpack_from("<II", self.data, directories + 8 * i) for i in range(count)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, vaddr, rsize, raw = struct.unpack_from("<8sIIII", self.data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), vaddr, max(vsize, rsize), raw, rsize))

    def _u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset(self, rva):
        """The file offset of a relative virtual address."""
        for _, vaddr, size, raw, rsize in self.sections:
            if vaddr <= rva < vaddr + size:
                if rva - vaddr >= rsize:
                    raise PeError(f"rva {rva:#x} lies in a section's uninitialised tail")
                return raw + rva - vaddr
        raise PeError(f"rva {rva:#x} is in no section")

    def _c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imports(self):
        """{dll name in lower case: [function names, "#ordinal" for those by number]}."""
        rva, size = self.directories[IMAGE_DIRECTORY_ENTRY_IMPORT]
        result = {}
        if rva == 0:
            return result
        at = self.offset(rva)
        entry_size, flag, fmt = (4, 1 << 31, "<I") if self.bits == 32 else (8, 1 << 63, "<Q")
        while True:
            lookup, _, _, name, first_thunk = struct.unpack_from("<IIIII", self.data, at)
            if lookup == 0 and name == 0 and first_thunk == 0:
                return result
            functions = result.setdefault(self._c_string(name).lower(), [])
            thunk = self.offset(lookup or first_thunk)
            while True:
                value = struct.unpack_from(fmt, self.data, thunk)[0]
                if value == 0:
                    break
                if value & flag:
                    functions.append(f"#{value & 0xFFFF}")
                else:
                    functions.append(self._c_string((value & 0x7FFFFFFF) + 2))
                thunk += entry_size
            at += 20

    def resources(self):
        """{type id or name: {id or name: {language: bytes}}}."""
        rva, _ = self.directories[IMAGE_DIRECTORY_ENTRY_RESOURCE]
        if rva == 0:
            return {}
        base = self.offset(rva)

        def directory(at, depth):
            named, ids = struct.unpack_from("<HH", self.data, at + 12)
            found = {}
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
                if key & 0x80000000:
                    name_at = base + (key & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", self.data, name_at)[0]
                    key = self.data[name_at + 2:name_at + 2 + 2 * length].decode("utf-16-le")
                if target & 0x80000000:
                    found[key] = directory(base + (target & 0x7FFFFFFF), depth + 1)
                else:
                    data_rva, size = struct.unpack_from("<II", self.data, base + target)
                    start = self.offset(data_rva)
                    found[key] = self.data[start:start + size]
            return found
        return directory(base, 0)


def first(entries):
    """The data of the first language of the first entry of a resource type."""
    languages = next(iter(entries.values()))
    return next(iter(languages.values()))


def group_icon_sizes(group):
    """The pixel widths and heights of the images an RT_GROUP_ICON names
    (0 in the directory means 256)."""
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    if kind != 1:
        raise PeError("a group icon that is not of icons")
    sizes = []
    for i in range(count):
        width, height = struct.unpack_from("<BB", group, 6 + 14 * i)
        sizes.append((width or 256, height or 256))
    return sizes


def version_strings(block):
    """The StringFileInfo strings and the fixed file version of an RT_VERSION
    resource: ({name: value}, (major, minor, patch, build))."""
    strings = {}
    fixed = None

    def walk(at, end, path):
        nonlocal fixed
        while at + 6 <= end:
            length, value_length, is_text = struct.unpack_from("<HHH", block, at)
            if length == 0:
                return
            key_end = at + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            child_at = value_at
            if value_length:
                if is_text:
                    text = block[value_at:value_at + 2 * value_length].decode("utf-16-le")
                    if len(path) == 2 and path[0] == "StringFileInfo":
                        strings[key] = text.rstrip("\0")
                    child_at = value_at + 2 * value_length
                else:
                    if key == "VS_VERSION_INFO":
                        signature, _, ms, ls = struct.unpack_from("<IIII", block, value_at)
                        if signature != 0xFEEF04BD:
                            raise PeError("VS_FIXEDFILEINFO without its signature")
                        fixed = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
                    child_at = value_at + value_length
                child_at = (child_at + 3) & ~3
            children = [] if key == "VS_VERSION_INFO" else [key]
            walk(child_at, at + length, path + children)
            at = (at + length + 3) & ~3

    walk(0, len(block), [])
    return strings, fixed
