# zlib's inflate for the setup stub, built from the zlib source that Debian's
# binutils-source package carries (/usr/src/binutils/binutils-*.tar.xz, its
# zlib/ folder; tools/bootstrap.sh installs it). Debian's prebuilt mingw libz.a
# is built for speed with unwind tables and gzip support, whole objects that the
# linker cannot trim: this build is about 18 KB smaller in the stub at the same
# inflate speed. The two loops every byte goes through (inffast.c, crc32.c) are
# built for speed, the rest for size; without gzip support (NO_GZIP) the stub
# keeps only the raw inflate it uses (nothing of the gzip header code, where
# zlib 1.2.12 had its one known fault, is built). The CRC-32 tables (5 KB) are
# computed at the first CRC instead of being carried in the file
# (DYNAMIC_CRC_TABLE): zlib makes them once behind C11 atomics, so threads may
# compute CRCs at once; the same tables, in memory, keep the loop as fast. So
# are the inflater's tables of the fixed Huffman codes (BUILDFIXED, 2 KB), which
# zlib makes at the first fixed block without a lock: the archive service has
# them made while the program starts, before any thread (archive/zip_reader.cpp).
# Nothing is fetched: the sources are taken out of the tarball at configure time.
# Defines the static library voxa_zlib_inflate with zlib's own header.
set(VOXA_ZLIB_SOURCE_ARCHIVE "" CACHE FILEPATH "tarball with zlib's source in a zlib/ folder (default: Debian's binutils-source)")
if(NOT VOXA_ZLIB_SOURCE_ARCHIVE)
  file(GLOB candidates /usr/src/binutils/binutils-*.tar.xz)
  list(SORT candidates)
  list(POP_BACK candidates VOXA_ZLIB_SOURCE_ARCHIVE)
endif()
if(NOT VOXA_ZLIB_SOURCE_ARCHIVE OR NOT EXISTS "${VOXA_ZLIB_SOURCE_ARCHIVE}")
  message(FATAL_ERROR "zlib's source not found: install Debian's binutils-source package (tools/bootstrap.sh) "
                      "or set VOXA_ZLIB_SOURCE_ARCHIVE")
endif()

set(zlib_files adler32.c crc32.c inffast.c inflate.c inftrees.c zutil.c
               crc32.h gzguts.h inffast.h inffixed.h inflate.h inftrees.h zconf.h zlib.h zutil.h)
set(zlib_dir ${CMAKE_BINARY_DIR}/zlib-source)
set(zlib_stamp ${zlib_dir}/from.txt)
if(EXISTS ${zlib_stamp})
  file(READ ${zlib_stamp} zlib_from)
endif()
if(NOT zlib_from STREQUAL VOXA_ZLIB_SOURCE_ARCHIVE)
  message(STATUS "Taking zlib's source out of ${VOXA_ZLIB_SOURCE_ARCHIVE}")
  file(REMOVE_RECURSE ${zlib_dir})
  set(patterns "")
  foreach(name IN LISTS zlib_files)
    list(APPEND patterns "*/zlib/${name}")
  endforeach()
  # GNU tar, not CMake's own extraction: the tarball holds some files twice, as hard links to themselves.
  file(MAKE_DIRECTORY ${zlib_dir}/tree)
  execute_process(COMMAND tar -xJf ${VOXA_ZLIB_SOURCE_ARCHIVE} -C ${zlib_dir}/tree --wildcards ${patterns}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${VOXA_ZLIB_SOURCE_ARCHIVE}: tar cannot take zlib's source out of it")
  endif()
  file(GLOB zlib_found ${zlib_dir}/tree/*/zlib)
  if(NOT zlib_found)
    message(FATAL_ERROR "${VOXA_ZLIB_SOURCE_ARCHIVE} holds no zlib/ folder")
  endif()
  file(RENAME ${zlib_found} ${zlib_dir}/zlib)
  file(REMOVE_RECURSE ${zlib_dir}/tree)
  file(WRITE ${zlib_stamp} ${VOXA_ZLIB_SOURCE_ARCHIVE})
endif()
foreach(name IN LISTS zlib_files)
  if(NOT EXISTS ${zlib_dir}/zlib/${name})
    message(FATAL_ERROR "${VOXA_ZLIB_SOURCE_ARCHIVE}: zlib/${name} is missing")
  endif()
endforeach()

list(TRANSFORM zlib_files PREPEND ${zlib_dir}/zlib/)
add_library(voxa_zlib_inflate STATIC ${zlib_files})
target_compile_definitions(voxa_zlib_inflate PRIVATE NO_GZIP DYNAMIC_CRC_TABLE BUILDFIXED)
target_compile_options(voxa_zlib_inflate PRIVATE -w)
# C11: the atomics behind the tables' one-time making (zlib falls back to an unsafe flag without them).
set_target_properties(voxa_zlib_inflate PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
set_source_files_properties(${zlib_dir}/zlib/inffast.c PROPERTIES COMPILE_OPTIONS -O3)
# Without data sections: mingw's GCC puts a zero-initialised variable of its own
# section into .data, where the CRC and fixed-code tables would take their 12 KB
# in the file again; in the common .bss they take none.
set_source_files_properties(${zlib_dir}/zlib/crc32.c PROPERTIES COMPILE_OPTIONS "-O3;-fno-data-sections")
set_source_files_properties(${zlib_dir}/zlib/inflate.c PROPERTIES COMPILE_OPTIONS -fno-data-sections)
target_include_directories(voxa_zlib_inflate SYSTEM PUBLIC ${zlib_dir}/zlib)
