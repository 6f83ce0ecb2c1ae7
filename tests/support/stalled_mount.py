#!/usr/bin/env python3
"""A mount that stalls, as a network mount does when its server goes away:
a FUSE file system that answers the kernel's handshake and then holds every
request, for good, unless its caller is interrupted: as a network mount
mounted to let signals through, it then fails the request with EINTR (the
kernel waits for that answer even for a process that is being killed).
Needs root (it mounts through /dev/fuse itself).

  stalled_mount.py MOUNTPOINT

Prints "ready PID" (its own process id) once mounted, then "request OPCODE
NODE" for each request it holds and "interrupted UNIQUE" for each it fails,
each line flushed. When this process ends (killed or not) the kernel ends
the connection and every held request fails; the caller then detaches the
mount (umount -l)."""

import ctypes
import errno
import os
import struct
import sys

FUSE_INIT = 26
FUSE_INTERRUPT = 36
IN_HEADER = struct.Struct("<IIQQIIII")  # len, opcode, unique, nodeid, uid, gid, pid, padding
OUT_HEADER = struct.Struct("<IiQ")      # len, error, unique
# fuse_init_out as protocol 7.22 has it: the kernel takes this short form.
INIT_OUT = struct.Struct("<IIIIHHI")    # major, minor, max_readahead, flags, max_background,
                                        # congestion_threshold, max_write
INTERRUPT_IN = struct.Struct("<Q")      # the unique of the request interrupted


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    mountpoint = sys.argv[1]
    fd = os.open("/dev/fuse", os.O_RDWR)
    libc = ctypes.CDLL(None, use_errno=True)
    options = f"fd={fd},rootmode=40000,user_id=0,group_id=0,allow_other".encode()
    if libc.mount(b"stalled", mountpoint.encode(), b"fuse.stalled", 0, options) != 0:
        print(f"mount: {os.strerror(ctypes.get_errno())}", file=sys.stderr)
        return 1
    print(f"ready {os.getpid()}", flush=True)
    while True:
        try:
            request = os.read(fd, 1 << 20)
        except OSError:
            return 0  # the mount was taken away
        length, opcode, unique, node = IN_HEADER.unpack_from(request)[:4]
        if opcode == FUSE_INIT:
            body = INIT_OUT.pack(7, 22, 0, 0, 16, 12, 1 << 16)
            os.write(fd, OUT_HEADER.pack(OUT_HEADER.size + len(body), 0, unique) + body)
            continue
        if opcode == FUSE_INTERRUPT:
            (interrupted,) = INTERRUPT_IN.unpack_from(request, IN_HEADER.size)
            print(f"interrupted {interrupted}", flush=True)
            try:
                os.write(fd, OUT_HEADER.pack(OUT_HEADER.size, -errno.EINTR, interrupted))
            except OSError:
                pass  # answered or gone already
            continue
        print(f"request {opcode} {node}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
