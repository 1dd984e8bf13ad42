# Read after CMake's rules for the platform: they pass include folders in a response file, which
# cppcheck cannot read from the compile database. On the command line, every tool sees them.
set(CMAKE_C_USE_RESPONSE_FILE_FOR_INCLUDES 0)
set(CMAKE_CXX_USE_RESPONSE_FILE_FOR_INCLUDES 0)
