# Sourced by the build scripts with ROOT set: one compiler cache for every
# clone on this machine; paths are made relative to the source root and the
# working folder is left out of the hash. Qt Test defines its target's build
# and source folders on every test file's compile line; no test reads them
# (tests/engine/CompileLinesTest), so they are left out of the hash too, and a
# test file compiles once for every clone.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
export CCACHE_IGNOREOPTIONS="-DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
