# Included into Qt's own configure by scripts/windows_qt.sh (as the
# project include of QtBase). Qt's bundled HarfBuzz is a static library
# linked into Qt6Gui.dll alone, and the linker takes only the objects Qt
# refers to: the font subsetter (Qt subsets fonts itself, for PDF, which
# this build leaves out), the colour, math, metadata, name and style tables
# and the map and draw helpers are never among them (the link map of
# Qt6Gui.dll shows it), yet they are a third of HarfBuzz's compile time.
# Leaving their sources out of the library changes nothing that is linked;
# should Qt ever refer to one of them, Qt6Gui.dll fails to link.
cmake_language(DEFER CALL orvanta_leave_out_unlinked_harfbuzz)
function(orvanta_leave_out_unlinked_harfbuzz)
  if(NOT TARGET BundledHarfbuzz)
    return()
  endif()
  get_target_property(sources BundledHarfbuzz SOURCES)
  list(FILTER sources EXCLUDE REGEX
    "(^|/)hb-(subset[^/]*|draw|map|ot-color|ot-math|ot-meta|ot-name|style)\\.cc$")
  set_property(TARGET BundledHarfbuzz PROPERTY SOURCES ${sources})
endfunction()
