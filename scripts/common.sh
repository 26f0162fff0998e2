# Sourced by the build scripts: installs what is missing and configures a build tree.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/deps"

jobs=$(nproc 2>/dev/null || echo 2)

# configure BUILD_DIR [cmake args...]
configure() {
    local dir=$1
    shift
    cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
}
