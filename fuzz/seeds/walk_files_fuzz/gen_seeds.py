#!/usr/bin/env python3
"""Seeds of walk_files_fuzz, in its input form: the number of objects (byte 0, minus one),
then per object its kind (0 ELF object, 2 not ELF, 3 not written, 4 beyond the caps), the
number of names it needs and the name bytes (0-47 the objects, 48-55 the absolute paths of
objects 0-7, 56-63 names that no object has). Run from this directory."""


def seed(file, objects):
    data = bytearray([len(objects) - 1])
    for kind, needs in objects:
        data += bytes([kind, len(needs)]) + bytes(needs)
    with open(file, "wb") as f:
        f.write(data)


seed("chain", [(0, [i + 1]) for i in range(11)] + [(0, [])])
seed("two_cycle", [(0, [1]), (0, [0])])
seed("self", [(0, [0])])
seed("seven_cycle", [(0, [(i + 1) % 7]) for i in range(7)])
seed("shared_names", [(0, [1] * 40), (0, [2, 2, 2, 56]), (0, [])])
seed("hash_twins", [(0, [40]), *[(0, []) for _ in range(39)], (0, [0])])
seed("paths", [(0, [49, 1]), (0, [50]), (2, []), (3, [])])
seed("over_caps", [(0, [1, 2]), (0, []), (4, [])])
seed("tree", [(0, [1, 2]), (0, [3]), (0, [3, 57]), (0, [])])
