# Shared by the scripts in this folder: find the project and install missing packages.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages SECTION... installs the packages listed under those headings of packages.txt.
ensure_packages() {
    local missing=() wanted=" $* " section="" pkg
    while read -r pkg; do
        case "$pkg" in
            ''|'#'*) continue ;;
            '['*']') section="${pkg:1:${#pkg}-2}"; continue ;;
        esac
        case "$wanted" in *" $section "*) ;; *) continue ;; esac
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done < "$ROOT/scripts/packages.txt"
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
    fi
}

# configure_and_build DIR BUILD_TYPE [extra cmake args...]; with BUILD_TARGETS set (names
# separated by spaces), only those targets are built.
configure_and_build() {
    local dir="$1" type="$2"
    shift 2
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    # shellcheck disable=SC2086 # the target names are meant to split
    cmake --build "$dir" --parallel "$(nproc)" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
}
