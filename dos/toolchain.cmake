# SPDX-License-Identifier: BSD-2-Clause
# The DOS build: real-mode .COM programs from the stock g++ with -m16 (code for a 386 or later
# in real mode), linked by our own script over our own runtime, without any C or C++ library.
#   cmake -S . -B build-dos -DHOST=dos -DCMAKE_TOOLCHAIN_FILE=dos/toolchain.cmake
# (the preset "dos"). It says how to compile and link; which features the programs are built
# with on DOS is the DOS host's own choice, in dos/options.cmake.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "The DOS programs are built for size")
# MinSizeRel is g++'s -Os, the code for size that KORVEL needs to stay within its segment.

# No string instructions of the compiler's own (they would address through 16-bit SI and DI),
# no position independence, no unwinding tables, no stack probes; the null page is the PSP. No
# specialised copies of functions (clones), which cost KORVEL's segment 3 KB.
set(dos_flags "-m16 -march=i386 -mtune=i686 -ffreestanding -fno-exceptions -fno-rtti \
-mstringop-strategy=libcall -fno-pic -fno-pie -fno-asynchronous-unwind-tables \
-fno-unwind-tables -fno-threadsafe-statics -fno-stack-protector -ffunction-sections \
-fdata-sections -mpreferred-stack-boundary=2 -mgeneral-regs-only \
-fno-delete-null-pointer-checks -fno-ipa-cp-clone -fno-ipa-sra")
set(CMAKE_CXX_FLAGS_INIT "${dos_flags}")
# The sources that catch a failed allocation (catching_sources() in their folders) are compiled
# with exception handling. The DOS heap never throws (the runtime shows the memory message and
# ends the program itself), so their handlers are never reached; the rest is built without it,
# which keeps KORVEL within its 64 KiB.
set(DOSUTILS_CATCHING_OPTIONS -fexceptions)
set(CMAKE_ASM_FLAGS_INIT "-m16")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie \
-Wl,-T,${CMAKE_CURRENT_LIST_DIR}/runtime/link.ld -Wl,--gc-sections -Wl,--no-warn-rwx-segments -Wl,--build-id=none")
# Every program is linked to an ELF file and turned into its .COM image beside it, which the
# check in com_image.sh refuses when the code could not run in real mode.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>"
    "sh ${CMAKE_CURRENT_LIST_DIR}/com_image.sh <TARGET>")
