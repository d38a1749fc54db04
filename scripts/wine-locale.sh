# Sourced by every script that runs Wine. Wine maps non-ASCII file names onto
# Linux names through the character set of the locale it starts in: under
# POSIX (a bare shell, a container, env -i) a folder named "Grün 球" cannot be
# made. C.UTF-8 is always there on Debian.
export LC_ALL=C.UTF-8
unset LANGUAGE
