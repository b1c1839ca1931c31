# Cross build for Windows with MinGW-w64 (posix thread model, so that std::thread is there).
# Included by the per-target toolchain files, which set TAVROLINK_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TAVROLINK_MINGW_PROCESSOR})

set(CMAKE_C_COMPILER ${TAVROLINK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVROLINK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVROLINK_MINGW_TRIPLE}-windres)
# The compilers' "-posix" suffix hides the tool prefix from CMake's search, so the binutils are named.
set(CMAKE_AR ${TAVROLINK_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TAVROLINK_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_NM ${TAVROLINK_MINGW_TRIPLE}-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${TAVROLINK_MINGW_TRIPLE}-objdump CACHE FILEPATH "")
set(CMAKE_STRIP ${TAVROLINK_MINGW_TRIPLE}-strip CACHE FILEPATH "")

# Libraries and headers come from the MinGW-w64 tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVROLINK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run their programs under Wine; WINEPREFIX and WINEDEBUG come from the environment.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
