# SPDX-License-Identifier: BSD-2-Clause
# The DOS build: real-mode .COM programs from the stock g++ with -m16 (code for a 386 or later
# in real mode), linked by our own script over our own runtime, without any C or C++ library.
#   cmake -S . -B build-dos -DHOST=dos -DCMAKE_TOOLCHAIN_FILE=dos/toolchain.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "The DOS programs are built for size")
# The smallest code g++ makes, which KORVEL needs to stay within its segment.
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Oz -DNDEBUG")

# No string instructions of the compiler's own (they would address through 16-bit SI and DI),
# no position independence, no unwinding tables, no stack probes; the null page is the PSP. No
# specialised copies of functions (clones), which cost KORVEL's segment 3 KB.
set(dos_flags "-m16 -march=i386 -mtune=i686 -ffreestanding -fno-exceptions -fno-rtti \
-mstringop-strategy=libcall -fno-pic -fno-pie -fno-asynchronous-unwind-tables \
-fno-unwind-tables -fno-threadsafe-statics -fno-stack-protector -ffunction-sections \
-fdata-sections -mpreferred-stack-boundary=2 -mgeneral-regs-only \
-fno-delete-null-pointer-checks -fno-ipa-cp-clone -fno-ipa-sra")
set(CMAKE_CXX_FLAGS_INIT "${dos_flags}")
set(CMAKE_ASM_FLAGS_INIT "-m16")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie \
-Wl,-T,${CMAKE_CURRENT_LIST_DIR}/runtime/link.ld -Wl,--gc-sections -Wl,--no-warn-rwx-segments -Wl,--build-id=none")
# Every program is linked to an ELF file and turned into its .COM image beside it, which the
# check in com_image.sh refuses when the code could not run in real mode.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>"
    "sh ${CMAKE_CURRENT_LIST_DIR}/com_image.sh <TARGET>")

# PARMEL copies a byte at a time: its block copy is for processors with vector instructions.
set(PARMEL_BLOCK_COPY OFF CACHE BOOL "PARMEL copies a block at a time")
# KORVEL scans a byte at a time and sorts a large name's places again: its block scan and its
# passes over a large name do not fit beside it in the segment.
set(KORVEL_BLOCK_SCAN OFF CACHE BOOL "KORVEL scans a block at a time")
set(KORVEL_SPELLING_PASSES OFF CACHE BOOL "KORVEL reads a large name back a spelling at a time")
set(KORVEL_CURRENT_LEXER OFF CACHE BOOL "KORVEL's /L scans by today's C and C++ rules")
set(KORVEL_CI_OPTIONS OFF CACHE BOOL "KORVEL's options for editors and CI")
set(KORVEL_TWO_PASS OFF CACHE BOOL "KORVEL's check in two passes (/P)")
set(KORVEL_HELP help_dos.txt CACHE STRING "KORVEL's help screen, in korvel/")
set(KORVEL_HOST_PATHS OFF CACHE BOOL "KORVEL takes a host's absolute paths as file specifications")
# 7500 places of one name in conventional memory, with the command processor and SORT beside.
set(KORVEL_PACKED_PLACES ON CACHE BOOL "KORVEL holds a name's places packed")
