# A second compiler for the same target: Debian's clang and lld, building for 64-bit Windows
# against the headers and libraries of mingw-w64's posix-threads variant (the one the GCC build
# uses). Only built, for its warnings and for clang-tidy's compile database; the tests run
# under the GCC build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
# windres from binutils: it preprocesses app.rc with the mingw-w64 gcc, which knows its headers.
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
# The events' message table: binutils' windmc for the same target.
set(ZORV_MESSAGE_COMPILER ${TOOLCHAIN_PREFIX}-windmc)

set(ZORV_MINGW_SYSROOT /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_SYSROOT ${ZORV_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${ZORV_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# clang 14 does not recognise GCC's library folder when its name carries the threads variant
# ("12-posix"), so it would find no libstdc++ at all. Name the posix one explicitly: its
# libstdc++ is built on winpthreads, which std::thread in the tests needs.
execute_process(COMMAND ${TOOLCHAIN_PREFIX}-g++-posix -dumpversion
                OUTPUT_VARIABLE ZORV_MINGW_GCC_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE ZORV_MINGW_GCC_RESULT)
set(ZORV_MINGW_GCC_DIR /usr/lib/gcc/${TOOLCHAIN_PREFIX}/${ZORV_MINGW_GCC_VERSION})
if(NOT ZORV_MINGW_GCC_RESULT EQUAL 0 OR NOT EXISTS ${ZORV_MINGW_GCC_DIR}/include/c++)
  message(FATAL_ERROR "No mingw-w64 posix libstdc++ found (${ZORV_MINGW_GCC_DIR}): install g++-mingw-w64-x86-64-posix")
endif()
set(ZORV_LIBSTDCXX_INCLUDE ${ZORV_MINGW_GCC_DIR}/include/c++)
string(JOIN " " CMAKE_CXX_FLAGS_INIT
  "-isystem ${ZORV_LIBSTDCXX_INCLUDE}"
  "-isystem ${ZORV_LIBSTDCXX_INCLUDE}/${TOOLCHAIN_PREFIX}"
  "-isystem ${ZORV_LIBSTDCXX_INCLUDE}/backward")
# -B finds GCC's crtbegin.o and crtend.o, -L its libgcc and libstdc++; -pthread links winpthreads
# as GCC's posix variant does by itself.
set(ZORV_CLANG_LINK_FLAGS "-fuse-ld=lld -B${ZORV_MINGW_GCC_DIR} -L${ZORV_MINGW_GCC_DIR} -pthread")
set(CMAKE_EXE_LINKER_FLAGS_INIT ${ZORV_CLANG_LINK_FLAGS})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${ZORV_CLANG_LINK_FLAGS})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${ZORV_CLANG_LINK_FLAGS})

set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/clang-rules-override.cmake)

# Same emulator as the GCC build, so that ctest could run these programs under Wine too.
find_program(WINE64_LOADER NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT WINE64_LOADER)
  find_program(WINE64_LOADER NAMES wine64 wine)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE64_LOADER})
