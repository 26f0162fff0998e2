# Sourced by the build scripts: configures a build tree after installing what
# it needs.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# configure BUILD_DIR QT_MAJOR_VERSION [cmake args...]
configure() {
    local dir=$1 qt=$2
    shift 2
    "$top/scripts/deps" "qt$qt"
    cmake -S "$top" -B "$dir" -G Ninja "-DQT_MAJOR_VERSION=$qt" "$@" >/dev/null
}
