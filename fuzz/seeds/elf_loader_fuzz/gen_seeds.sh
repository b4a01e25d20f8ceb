#!/bin/sh
# Seeds of the elf_loader_fuzz target: small 32-bit ELF shared objects with DT_NEEDED entries,
# made with the system's assembler and linker. Run from this directory.
set -e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '  .text\n' > "$tmp/empty.s"
as --32 -o "$tmp/empty.o" "$tmp/empty.s"
small="-m elf_i386 -shared -z max-page-size=16 -z noseparate-code --hash-style=sysv"
for n in libQ.so libR.so; do
  ld $small -soname $n -o "$tmp/$n" "$tmp/empty.o"
done
ld $small -soname libNone.so -o none.so "$tmp/empty.o"
ld $small -soname libP.so -o needs_two.so "$tmp/empty.o" "$tmp/libQ.so" "$tmp/libR.so"
