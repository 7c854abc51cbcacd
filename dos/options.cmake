# SPDX-License-Identifier: BSD-2-Clause
# The features the programs are built with on DOS, set before their folders declare them (each
# folder's option() then keeps the value): what the toolchain compiles is dos/toolchain.cmake's
# business, what goes into the programs this host's. Each is a cache entry, so a DOS build may
# still be configured otherwise (-DKORVEL_CURRENT_LEXER=ON), at the cost of KORVEL's room.

# PARMEL copies a byte at a time: its block copy is for processors with vector instructions.
set(PARMEL_BLOCK_COPY OFF CACHE BOOL "PARMEL copies a block at a time")
# KORVEL scans a byte at a time and sorts a large name's places again: its block scan and its
# passes over a large name do not fit beside it in the segment.
set(KORVEL_BLOCK_SCAN OFF CACHE BOOL "KORVEL scans a block at a time")
set(KORVEL_SPELLING_PASSES OFF CACHE BOOL "KORVEL reads a large name back a spelling at a time")
# Its work files are read in text mode: the line reader of its own takes room.
set(KORVEL_TEXT_LINES OFF CACHE BOOL "KORVEL finds its work files' line ends and CRs itself")
set(KORVEL_CURRENT_LEXER OFF CACHE BOOL "KORVEL's /L scans by today's C and C++ rules")
set(KORVEL_CI_OPTIONS OFF CACHE BOOL "KORVEL's options for editors and CI")
# The check in two passes has no room in the segment, nor threads to run on.
set(KORVEL_TWO_PASS OFF CACHE BOOL "KORVEL's check in two passes (/P)")
set(KORVEL_HELP help_dos.txt CACHE STRING "KORVEL's help screen, in korvel/")
set(KORVEL_HOST_PATHS OFF CACHE BOOL "KORVEL takes a host's absolute paths as file specifications")
# 7500 places of one name in conventional memory, with the command processor and SORT beside.
set(KORVEL_PACKED_PLACES ON CACHE BOOL "KORVEL holds a name's places packed")
