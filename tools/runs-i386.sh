#!/usr/bin/env bash
# Exits 0 when this machine runs 32-bit x86 Linux programs: natively, or
# through a binfmt_misc handler (qemu-i386, see scripts/install-deps.sh).
# Asks by running a tiny one, which binutils makes without a 32-bit C library.
set -u
command -v as >/dev/null && command -v ld >/dev/null || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# exit(42): a status only a program that really ran gives.
printf '.globl _start\n_start:\n  movl $1, %%eax\n  movl $42, %%ebx\n  int $0x80\n' >"$work/exit.s"
as --32 -o "$work/exit.o" "$work/exit.s" 2>/dev/null &&
  ld -m elf_i386 -o "$work/exit" "$work/exit.o" 2>/dev/null || exit 1
"$work/exit" 2>/dev/null
[ $? -eq 42 ]
