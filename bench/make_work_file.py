#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Writes a KORVEL-like first work file of about the given size to standard output.

One line an identifier occurrence, "%-31s %-31s -%12s%6ld" with CR LF: the folded name, the
name as written, the file name and the line number, file after file with rising line numbers,
as the scanner leaves them. Identifiers follow a Zipf-like law over a vocabulary of C keywords,
common short names and made-up names in the usual styles, a few of them also spelled a second
way. The same seed and size always give the same bytes.
"""

import argparse
import itertools
import random
import sys

KEYWORDS = """int char if return for while struct void static const unsigned else sizeof long
short case break switch default do double float typedef enum union extern register goto
continue volatile signed""".split()
COMMON_NAMES = """i j k n p q s t x y c len buf ptr str size count index result value data node
next prev head tail left right key flag error status file name line pos offset start end tmp fp
argc argv main printf fprintf sprintf malloc free memcpy memset strlen strcpy strcmp NULL FILE
EOF TRUE FALSE BOOL WORD BYTE DWORD""".split()
SYLLABLES = """get set read write open close init free alloc make find add del list item table
entry buffer file line word char name path dir mode flag count size index key value text node
tree hash map queue stack block page screen cursor row col max min num total first last""".split()

VOCABULARY_SIZE = 40000
VARIANT_SHARE = 0.03  # names that also occur in a second spelling
VARIANT_RATE = 0.1  # how often such a name takes that spelling
ZIPF_EXPONENT = 1.0


def made_up_name(rnd):
    parts = [rnd.choice(SYLLABLES) for _ in range(rnd.randint(1, 3))]
    style = rnd.random()
    if style < 0.4:
        name = parts[0] + "".join(part.capitalize() for part in parts[1:])
    elif style < 0.7:
        name = "_".join(parts)
    elif style < 0.85:
        name = "".join(part.capitalize() for part in parts)
    else:
        name = "_".join(parts).upper()
    if rnd.random() < 0.2:
        name += str(rnd.randint(0, 99))
    return name[:31]


def second_spelling(rnd, name):
    choices = [name.upper(), name.lower(), name.swapcase(), name[:1].swapcase() + name[1:]]
    choices = [choice for choice in choices if choice != name]
    return rnd.choice(choices) if choices else None


def vocabulary(rnd):
    names = KEYWORDS + COMMON_NAMES
    seen = {name.upper() for name in names}
    while len(names) < VOCABULARY_SIZE:
        name = made_up_name(rnd)
        if name.upper() not in seen:
            seen.add(name.upper())
            names.append(name)
    return names


def file_names(rnd, count):
    names = []
    for number in range(count):
        stem = (rnd.choice(SYLLABLES) + rnd.choice(SYLLABLES))[:7].upper() + str(number % 10)
        names.append(stem + rnd.choice([".C", ".C", ".CPP", ".H"]))
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bytes", type=int, required=True, help="size to reach")
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args()

    rnd = random.Random(arguments.seed)
    names = vocabulary(rnd)
    rnd.shuffle(names[len(KEYWORDS) + len(COMMON_NAMES):])
    prefixes = []
    variants = []
    for name in names:
        folded = name.upper()
        prefixes.append("%-31s %-31s -" % (folded, name))
        variant = second_spelling(rnd, name) if rnd.random() < VARIANT_SHARE else None
        variants.append("%-31s %-31s -" % (folded, variant) if variant else None)
    weights = [1.0 / (rank + 1) ** ZIPF_EXPONENT for rank in range(len(names))]
    cumulative = list(itertools.accumulate(weights))
    files = file_names(rnd, 5000)
    numbers = ["%6d\r\n" % number for number in range(1, 100000)]

    out = sys.stdout.buffer
    written = 0
    file_index = 0
    while written < arguments.bytes:
        file_field = "%12s" % files[file_index % len(files)]
        file_index += 1
        records = rnd.randint(200, 20000)
        line_number = 1
        chunk = []
        for word in rnd.choices(range(len(names)), cum_weights=cumulative, k=records):
            step = rnd.random()
            if step < 0.3:
                line_number += 1 + int(step * 10)
            variant = variants[word]
            prefix = variant if variant and rnd.random() < VARIANT_RATE else prefixes[word]
            chunk.append(prefix + file_field + numbers[min(line_number, len(numbers)) - 1])
        data = "".join(chunk).encode("ascii")
        data = data[: max(0, arguments.bytes - written + 84) // 85 * 85]
        out.write(data)
        written += len(data)


if __name__ == "__main__":
    main()
