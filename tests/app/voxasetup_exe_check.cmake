# cmake -DEXE=voxasetup.exe -DOBJDUMP=i686-w64-mingw32-objdump -P voxasetup_exe_check.cmake
# The shipped stub must be a 32-bit GUI program that runs from its file alone:
# PE32 for i386, Windows GUI subsystem, stripped, only DLLs every Windows system has, and
# below 370000 bytes (a larger uninstaller copy runs in place and cannot remove itself).
# At load time it imports only the libraries every run needs: the window, drawing, shell,
# COM and internet ones are loaded on first use, so a quiet run never loads them.
cmake_minimum_required(VERSION 3.25)
set(limit 370000)
set(system_dlls
  kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll advapi32.dll shell32.dll
  ole32.dll oleaut32.dll shlwapi.dll version.dll wininet.dll msvcrt.dll)
set(load_time_dlls kernel32.dll advapi32.dll msvcrt.dll)

file(SIZE "${EXE}" size)
if(NOT size LESS limit)
  message(FATAL_ERROR "${EXE}: ${size} bytes, the limit is below ${limit}")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${EXE}: ${OBJDUMP} cannot read it")
endif()
if(NOT headers MATCHES "file format pei-i386")
  message(FATAL_ERROR "${EXE}: not a PE32 i386 executable")
endif()
if(NOT headers MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "${EXE}: not a Windows GUI program")
endif()
if(NOT headers MATCHES "symbols stripped")
  message(FATAL_ERROR "${EXE}: not stripped")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "${EXE}: no import table found")
endif()
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST system_dlls)
    message(FATAL_ERROR "${EXE}: imports ${dll}, which is not a system DLL")
  endif()
  if(NOT lower IN_LIST load_time_dlls)
    message(FATAL_ERROR "${EXE}: imports ${dll} at load time; only ${load_time_dlls} may be (the others are loaded on first use)")
  endif()
endforeach()
message(STATUS "${EXE}: PE32 i386 GUI, ${size} bytes, imports: ${imports}")
