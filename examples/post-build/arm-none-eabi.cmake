# A toolchain file for a Cortex-M firmware build with arm-none-eabi-gcc:
#
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=arm-none-eabi.cmake
#
# Its ELF file is ELF32 and not position-independent, as the converter
# wants. A real project sets its own processor and linker script.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-m4 -mthumb")
# No operating system: newlib's stubs for the system calls.
set(CMAKE_EXE_LINKER_FLAGS_INIT "--specs=nosys.specs")
# Test programs are not linked, since they could not run here anyway.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
