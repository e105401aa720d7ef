# Cross-compiling for Windows x64 with Debian's MinGW-w64, the POSIX-threads flavour
# (std::thread and std::mutex need it). Everything is linked statically: the
# executable needs no DLL beyond Windows' own. The libraries come from
# scripts/windows-deps, whose printed directory is AS_WINDOWS_DEPS:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/windows-amd64.cmake \
#     -DAS_WINDOWS_DEPS="$(scripts/windows-deps)" ...
# The built programs (the catalogue embedder at build time, the tests) run under
# Debian's wine64, in WINEPREFIX when set, else in a prefix of the build tree's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT AS_WINDOWS_DEPS AND DEFINED ENV{AS_WINDOWS_DEPS})
  set(AS_WINDOWS_DEPS $ENV{AS_WINDOWS_DEPS})
endif()
set(AS_WINDOWS_DEPS "${AS_WINDOWS_DEPS}" CACHE PATH "Directory of the libraries made by scripts/windows-deps")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AS_WINDOWS_DEPS)

# Libraries, headers and package files of the target only (the dependency directory,
# then MinGW-w64's own); programs of the build machine. "/" under each root is its
# top, where the dependency directory keeps lib/, include/ and share/cmake/.
set(CMAKE_FIND_ROOT_PATH ${AS_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
list(APPEND CMAKE_PREFIX_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No pkg-config file of the build machine may answer for the target.
set(ENV{PKG_CONFIG_LIBDIR} ${AS_WINDOWS_DEPS}/lib/pkgconfig)

# The static archives' headers need CURL_STATICLIB and UTF8PROC_STATIC, which
# CMakeLists.txt defines for every Windows target (the try-compiles of the
# configuration need neither).
# libgcc, libstdc++ and winpthread inside the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Windows' own libraries, after everything else on every link: what the static
# libcurl needs (Winsock; Schannel's certificate store and hashes; the random
# generator), then CMake's defaults (kernel32, advapi32, shell32 for the UTF-16
# command line, ...). A PE image imports only the DLLs whose functions it calls.
set(_as_windows_libraries "-lws2_32 -lcrypt32 -lbcrypt -lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32")
set(CMAKE_C_STANDARD_LIBRARIES "${_as_windows_libraries}" CACHE STRING "Libraries linked into every C program")
set(CMAKE_CXX_STANDARD_LIBRARIES "${_as_windows_libraries}" CACHE STRING "Libraries linked into every C++ program")

if(DEFINED ENV{WINEPREFIX})
  set(_as_wineprefix $ENV{WINEPREFIX})
else()
  set(_as_wineprefix ${CMAKE_BINARY_DIR}/wineprefix)
endif()
set(_as_wine wine64)
if(EXISTS /usr/lib/wine/wine64)
  # Debian's wine64 without the wine package's launchers.
  set(_as_wine /usr/lib/wine/wine64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${_as_wineprefix} ${_as_wine})
