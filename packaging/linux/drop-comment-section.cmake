# Run by CPack on the staged files before they are packed: removes the compilers' .comment
# section from the stripped executable and shell module, as Debian's own tools do (CPack
# strips without it).
file(GLOB executables "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/libexec/tesk-desktop/*.so")
foreach(executable IN LISTS executables)
  execute_process(COMMAND objcopy --remove-section=.comment "${executable}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
