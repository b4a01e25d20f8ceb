#!/usr/bin/env python3
"""Seeds of elf_loader_fuzz: 32-bit little-endian ELF objects whose dynamic section holds
thousands of DT_NEEDED entries that all name one string (the reader's caps on the number
of names and on their bytes), and one of exactly 64 KiB, the largest input the target
takes (libFuzzer takes its longest seed as the longest input to try). Written field by
field from the ELF layout. Run from this directory."""
import struct


def elf(entries, name):
    shstrtab = b"\0.shstrtab\0.dynstr\0.dynamic\0"
    dynstr = b"\0" + name + b"\0"
    dynamic = struct.pack("<II", 1, 1) * entries + struct.pack("<II", 0, 0)
    shstrtab_at = 52
    dynstr_at = shstrtab_at + len(shstrtab)
    dynamic_at = (dynstr_at + len(dynstr) + 3) & ~3
    headers_at = (dynamic_at + len(dynamic) + 3) & ~3
    header = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    header += struct.pack("<HHIIIIIHHHHHH", 3, 3, 1, 0, 0, headers_at, 0, 52, 0, 0, 40, 4, 1)
    body = bytearray(headers_at)
    body[0:52] = header
    body[shstrtab_at:shstrtab_at + len(shstrtab)] = shstrtab
    body[dynstr_at:dynstr_at + len(dynstr)] = dynstr
    body[dynamic_at:dynamic_at + len(dynamic)] = dynamic
    sections = [(0, 0, 0, 0, 0, 0), (1, 3, shstrtab_at, len(shstrtab), 0, 0),
                (11, 3, dynstr_at, len(dynstr), 0, 0), (19, 6, dynamic_at, len(dynamic), 2, 8)]
    for name_at, kind, offset, size, link, entsize in sections:
        body += struct.pack("<IIIIIIIIII", name_at, kind, 0, 0, offset, size, link, 0, 1, entsize)
    return bytes(body)


with open("shared_name_4000.so", "wb") as f:
    f.write(elf(4000, b"libshared.so"))
with open("shared_name_1024.so", "wb") as f:
    f.write(elf(1024, b"libshared.so"))
with open("shared_long_name.so", "wb") as f:
    f.write(elf(2, b"n" * 40000))
with open("largest_input.so", "wb") as f:
    data = elf(1, b"m" * 65278)
    assert len(data) == 65536
    f.write(data)
