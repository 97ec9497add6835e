# Cross build for 64-bit Windows with the MinGW-w64 compilers of Debian (posix thread model, so
# std::thread and std::mutex work). Used with -DQUENDAR_QT=OFF: there is no Qt for Windows here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quendar_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quendar_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quendar_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${quendar_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${quendar_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run through Wine unless the caller names another emulator.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
