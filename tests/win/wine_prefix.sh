# Sourced by the Wine suites: a fresh Wine prefix of its own for architecture $arch (win64|win32),
# named after NAME ($1), with the loader of the prefix's own bitness in $wine. Through the 32-bit
# loader a win64 prefix would run 32-bit programs, which see only the 32-bit registry view.
export WINEARCH=$arch
case $arch in
  win64) wine=/usr/lib/wine/wine64 ;;
  *) wine=/usr/lib/wine/wine ;;
esac
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/$1-$arch.XXXXXX")
export WINEPREFIX
