# Cross-build for Windows x64 with Debian's mingw-w64 (the posix threads variant, which
# std::thread needs). libgcc and libstdc++ are linked statically so that the program and its DLL
# need nothing beside them but the system's own libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NEST_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NEST_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NEST_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NEST_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NEST_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Tests and generated jobs run under wine64 (Debian installs it outside the search path).
find_program(NEST_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NEST_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NEST_WINE})
endif()
