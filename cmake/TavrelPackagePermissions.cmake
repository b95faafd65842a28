# Run by cpack on the staged files before it packs them
# (CPACK_PRE_BUILD_SCRIPTS): directories and programs 0755, other files
# 0644, as Debian's dh_fixperms leaves them, whatever umask the builder
# has. Else a package built under umask 077 would create directories such
# as /usr/share/applications that no other user can read.
execute_process(COMMAND chmod -R u+rw,go=u-w "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
                COMMAND_ERROR_IS_FATAL ANY)
