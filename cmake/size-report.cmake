# Prints the size report of a firmware image from its layout symbols.
execute_process(COMMAND ${NM} "${ELF}" OUTPUT_VARIABLE syms)
function(sym name out)
  string(REGEX MATCH "([0-9a-f]+) [A-Za-z] ${name}\n" m "${syms}")
  if(m)
    math(EXPR v "0x${CMAKE_MATCH_1}")
  else()
    set(v 0)
  endif()
  set(${out} ${v} PARENT_SCOPE)
endfunction()
foreach(s _code_start _code_size _rodata_start _rodata_end _idata_start _idata_end _lcdbuffer_start
          _lcdbuffer_end _bss_start _bss_end _total_size _image_end)
  sym(${s} ${s})
endforeach()
math(EXPR ro "${_rodata_end} - ${_rodata_start}")
math(EXPR da "${_idata_end} - ${_idata_start}")
math(EXPR fb "${_lcdbuffer_end} - ${_lcdbuffer_start}")
math(EXPR bs "${_bss_end} - ${_bss_start}")
# In the file: what a load writes (code, constants, initialised data; the
# .bin). The framebuffer and the zero-initialised data after it are cleared by
# the loader, not loaded.
math(EXPR file_bytes "${_idata_end} - ${_code_start}")
math(EXPR mem_bytes "${_image_end} - ${_code_start}")
get_filename_component(n "${ELF}" NAME)
message(STATUS "${n}: code ${_code_size} B, read-only data ${ro} B, data ${da} B, bss ${bs} B, "
               "framebuffer ${fb} B; total ${_total_size} B (the framebuffer not counted); "
               "loaded ${file_bytes} B, cleared ${fb} + ${bs} B, ${mem_bytes} B in memory")
