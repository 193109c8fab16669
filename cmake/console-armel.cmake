# Cross build for the console: ARM926EJ-S (ARMv5TE, soft float), Linux, Debian's armel ABI.
# OST_SYSROOT is the folder scripts/console-sysroot fills with the armel packages of our
# dependencies. Programs built here run on the host through qemu-arm with that sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

if(NOT OST_SYSROOT)
  set(OST_SYSROOT "$ENV{OST_SYSROOT}")
endif()
if(NOT OST_SYSROOT)
  message(FATAL_ERROR "OST_SYSROOT (the armel sysroot folder) is not set")
endif()
set(OST_SYSROOT "${OST_SYSROOT}" CACHE PATH "armel sysroot made by scripts/console-sysroot")
# try_compile projects see the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OST_SYSROOT)

set(cpu_flags "-march=armv5te -mtune=arm926ej-s -mfloat-abi=soft -D_FILE_OFFSET_BITS=64")
# Configuration headers of the armel -dev packages (jconfig.h and the like) sit in the
# multiarch folder; searched after the compiler's own headers.
string(APPEND cpu_flags " -idirafter ${OST_SYSROOT}/usr/include/arm-linux-gnueabi")
set(CMAKE_C_FLAGS_INIT "${cpu_flags}")
set(CMAKE_CXX_FLAGS_INIT "${cpu_flags}")
set(libdirs "${OST_SYSROOT}/usr/lib/arm-linux-gnueabi")
set(link_flags "-Wl,-rpath-link,${libdirs}:${libdirs}/pulseaudio")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link_flags}")

set(CMAKE_FIND_ROOT_PATH "${OST_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers from the sysroot's .pc files.
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR} "${libdirs}/pkgconfig:${OST_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${OST_SYSROOT}")

# Tests, and tests that start our own programs, run under the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm926 -L "${OST_SYSROOT}"
    -E "LD_LIBRARY_PATH=/usr/lib/arm-linux-gnueabi:/usr/lib/arm-linux-gnueabi/pulseaudio")
