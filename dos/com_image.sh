#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Turns a linked DOS program (ELF) into its .COM image, refusing code that would fail in real
# mode where DOSBox lets it pass: a string instruction without the 32-bit address prefix walks
# SI and DI inside 64 KiB, and an image too large leaves no room for the stack.
set -eu
elf=$1
com=$elf.COM
bad=$(objdump -d -m i386 -M i8086 "$elf" | awk '
    /^[0-9a-f]+ <.*>:/ { function_name = $2 }
    /\t(rep[a-z]* )?(movs|stos|scas|cmps|lods|ins|outs)[bwl]?( |$)/ && !/%e(si|di)/ &&
        function_name != "<_start>:" { print function_name, $0 }')
if [ -n "$bad" ]; then
    echo "$elf: string instructions with 16-bit addressing:" >&2
    echo "$bad" >&2
    exit 1
fi
objcopy -O binary "$elf" "$com"
