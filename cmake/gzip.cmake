# Compresses `input` into `output` as Debian wants its man pages and changelogs: gzip -9n,
# the most compression and neither name nor time inside, so the same text always gives
# the same bytes. Done at configure time, and again whenever `input` changes.
function(updater_gzip input output)
  find_program(UPDATER_GZIP gzip REQUIRED)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  execute_process(COMMAND ${UPDATER_GZIP} -9n -c ${input} OUTPUT_FILE ${output}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()
