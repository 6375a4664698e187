# The programs a workstation runs are deployed as built (bundle copies QORUpdateC, versions
# carry the listeners): they are stripped right after linking, and their debug information
# goes into NAME.debug beside them, which gdb finds through the program's debug link.
# The Windows programs are stripped when they are packaged (scripts/package-windows.sh).
function(qor_split_debug target)
  if(WIN32 OR NOT CMAKE_OBJCOPY)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --strip-unneeded
            --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
