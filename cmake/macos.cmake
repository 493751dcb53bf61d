# macOS with Debian's clang and lld, no Apple SDK: one architecture a build (VELOSTRA_MACOS_ARCH,
# x86_64 or arm64), its slices joined by lipo afterwards. The platform's headers and libraries are
# our own (macos/sdk/, laid out as an SDK: the Darwin C declarations in usr/include, text-based stubs
# of the libraries in usr/lib and System/Library/Frameworks), so that every import the binaries may
# make is listed there: a link against anything else fails.
set(CMAKE_SYSTEM_NAME Darwin)
if(NOT VELOSTRA_MACOS_ARCH)
  set(VELOSTRA_MACOS_ARCH $ENV{VELOSTRA_MACOS_ARCH})  # try_compile's projects see only the environment
endif()
set(ENV{VELOSTRA_MACOS_ARCH} ${VELOSTRA_MACOS_ARCH})
set(CMAKE_SYSTEM_PROCESSOR ${VELOSTRA_MACOS_ARCH})
# Apple silicon starts at macOS 11; Intel at 10.13, the oldest that takes this C++17 (no aligned new).
if(VELOSTRA_MACOS_ARCH STREQUAL "arm64")
  set(minimum 11.0)
elseif(VELOSTRA_MACOS_ARCH STREQUAL "x86_64")
  set(minimum 10.13)
else()
  message(FATAL_ERROR "VELOSTRA_MACOS_ARCH is x86_64 or arm64, not '${VELOSTRA_MACOS_ARCH}'")
endif()
set(sdk ${CMAKE_CURRENT_LIST_DIR}/../macos/sdk)
get_filename_component(sdk ${sdk} ABSOLUTE)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${VELOSTRA_MACOS_ARCH}-apple-macos${minimum})
set(CMAKE_CXX_COMPILER_TARGET ${VELOSTRA_MACOS_ARCH}-apple-macos${minimum})
set(CMAKE_OSX_SYSROOT ${sdk})
set(CMAKE_OSX_DEPLOYMENT_TARGET ${minimum})
set(CMAKE_OSX_ARCHITECTURES ${VELOSTRA_MACOS_ARCH})
# Without -nostdlibinc clang would take glibc's headers from /usr/include for Darwin ones. libc++'s
# wrappers come first (they include_next the C headers), then clang's own, then ours.
file(GLOB clang_resource /usr/lib/llvm-14/lib/clang/*/include)
set(includes "-nostdlibinc -isystem /usr/lib/llvm-14/include/c++/v1 -isystem ${clang_resource} -isystem ${sdk}/usr/include")
set(CMAKE_C_FLAGS_INIT "${includes}")
set(CMAKE_CXX_FLAGS_INIT "${includes} -stdlib=libc++")
# lld for Mach-O; a linker version tells clang to pass -platform_version, which lld needs.
set(link "--ld-path=/usr/bin/ld64.lld-14 -mlinker-version=609 -Wno-unused-command-line-argument")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${link}")
# What a Mac links is a plug-in, never a program: the compiler checks build a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH ${sdk})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
