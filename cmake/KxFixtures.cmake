# kx_tfm_fixtures(): every property list tests/fixtures/*.pl becomes a TFM
# file of the same name in build/fixtures/ at build time, made by Kxft's
# PLtoTF (the property list is copied beside it). The target
# `tfm_fixtures` stands for all of them.
function(kx_tfm_fixtures)
  set(fixture_out ${CMAKE_BINARY_DIR}/fixtures)
  file(MAKE_DIRECTORY ${fixture_out})
  file(GLOB pl_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/*.pl)
  set(tfm_files)
  foreach(pl ${pl_files})
    get_filename_component(base ${pl} NAME_WE)
    set(tfm ${fixture_out}/${base}.tfm)
    add_custom_command(OUTPUT ${tfm}
      COMMAND ${CMAKE_COMMAND} -E copy ${pl} ${fixture_out}/${base}.pl
      COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/fixture-prefs
              $<TARGET_FILE:Kxft> ${fixture_out}/${base}.pl
      DEPENDS ${pl} Kxft
      COMMENT "Making the TFM fixture ${base}.tfm"
      VERBATIM)
    list(APPEND tfm_files ${tfm})
  endforeach()
  add_custom_target(tfm_fixtures ALL DEPENDS ${tfm_files})
endfunction()
