# The engine takes a job whose texts the fronts have read (RunJob): no
# source of an engine library names the job as typed (JobSettings) or reads
# a number from a text, except those that read a file of their own: the
# G-code reader, a GRBL controller's `$$` listing, the light readings' CSV,
# and the roughing program reading back the words it formatted.
#   cmake -DFILES="a.cpp;b.h" -P engine_reads_no_text.cmake
# or -DFOLDERS="src/toolpath;..." to check every source under them.
set(readers "JobSettings|TextToFloatOrDefault|StrictTextToFloat|ReadFieldText|ReadToolpathOptionValues|ReadStripLayout|ReadStripSteps|ReadRoughingValues|ReadMachineValue|ReadMachineNumbers|ReadPreviewLight|ReadStockThickness|ReadCutOutValues|ReadJobNumbers|RunFieldDefault")
set(fileReaders "gcode/gcode_line.cpp;machine/grbl_settings.cpp;toolpath/light_fit.cpp;toolpath/roughing.cpp")
set(files ${FILES})
foreach(folder IN LISTS FOLDERS)
  file(GLOB found "${folder}/*.h" "${folder}/*.cpp")
  list(APPEND files ${found})
endforeach()
set(failed "")
foreach(f IN LISTS files)
  file(READ "${f}" text)
  # What the comments say is not read.
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  set(allowed FALSE)
  foreach(r IN LISTS fileReaders)
    if(f MATCHES "${r}$")
      set(allowed TRUE)
    endif()
  endforeach()
  if(allowed)
    # A file's own reader may read numbers, but never the job as typed.
    set(pattern "JobSettings")
  else()
    set(pattern "${readers}")
  endif()
  string(REGEX MATCHALL "(^|[^A-Za-z_])(${pattern})[^A-Za-z_]" hits "${text}")
  if(hits)
    list(APPEND failed "${f}")
  endif()
endforeach()
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources to check")
endif()
if(failed)
  message(FATAL_ERROR "reads a job's text: ${failed}")
endif()
message(STATUS "${count} sources read no job text")
