#!/usr/bin/env bash
# install_test.sh CMAKE BUILD_DIR DESKTOP_FILE_VALIDATE [XMLLINT]
# Installs the build into a temporary prefix and checks what landed there.
set -u
cmake=$1
build=$2
validate=$3
xmllint=${4:-}

if ! command -v "$validate" >/dev/null; then
    echo "FAIL: $validate is missing (bash .ci/deps installs it)" >&2
    exit 1
fi

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix dir"
# The prefix has a space: the launcher and the desktop entry must cope with it.
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install failed"
    exit 1
fi

program="$prefix/lib/tessaro"
for f in Tessaro libcorvane.so liblumetra.so liborvenil.so libwinport.so UIStyle.ini \
    Player.ini orvenil.ini Theme/logo/logo.png; do
    [ -f "$program/$f" ] || fail "missing lib/tessaro/$f"
done
[ -x "$program/Tessaro" ] || fail "lib/tessaro/Tessaro is not executable"
[ -n "$(ls -A "$program/language" 2>/dev/null)" ] || fail "no language files"
for family in brisca ferro nyssa ombra orlix talus; do
    [ -f "$program/plugin/quillon_$family/libquillon_$family.so" ] ||
        fail "missing plug-in $family"
done
[ -e "$program/plugin/quillon_ombra/ombra.ini" ] && fail "the recorders' key was installed"
[ -e "$program/Log" ] && fail "a log folder of the build was installed"
[ -x "$prefix/bin/tessaro" ] || fail "no launcher bin/tessaro"

desktop="$prefix/share/applications/tessaro.desktop"
mime="$prefix/share/mime/packages/tessaro.xml"
icon="$prefix/share/icons/hicolor/48x48/apps/tessaro.png"
[ -f "$icon" ] || fail "no icon"
if [ -f "$icon" ] && ! head -c 8 "$icon" | od -An -c | grep -q 'P   N   G'; then
    fail "the icon is not a PNG picture"
fi
if [ -f "$desktop" ]; then
    "$validate" "$desktop" || fail "desktop-file-validate: $desktop"
    grep -q '^Icon=tessaro$' "$desktop" || fail "desktop entry icon"
    # A prefix the entry would have to quote starts the launcher from the PATH.
    grep -q '^Exec=tessaro %f$' "$desktop" || fail "desktop entry Exec: $(grep ^Exec= "$desktop")"
else
    fail "no desktop entry"
fi
if [ -f "$mime" ]; then
    if [ -n "$xmllint" ]; then
        "$xmllint" --noout "$mime" || fail "xmllint: $mime"
    fi
    for ext in 264 h264 grec mdv mdvx hdt; do
        grep -q "pattern=\"\*\.$ext\"" "$mime" || fail "no type for .$ext"
        grep -q "video/x-varu-$ext" "$desktop" || fail "desktop entry lacks video/x-varu-$ext"
    done
    grep -q 'video/x-msvideo' "$desktop" || fail "desktop entry lacks .avi's type"
    grep -q '\*\.avi' "$mime" && fail "the system's .avi type was redefined"
    # The shared MIME database takes the package.
    if command -v update-mime-database >/dev/null; then
        update-mime-database "$prefix/share/mime" >"$work/mime.log" 2>&1 ||
            fail "update-mime-database: $(cat "$work/mime.log")"
        grep -q 'video/x-varu-grec' "$prefix/share/mime/globs2" 2>/dev/null ||
            fail "the MIME database has no .grec type"
    fi
else
    fail "no MIME package"
fi

# Into a plain prefix the entry starts that prefix's launcher.
plain="$work/plain"
if "$cmake" --install "$build" --prefix "$plain" >"$work/install-plain.log" 2>&1; then
    grep -qx "Exec=$plain/bin/tessaro %f" "$plain/share/applications/tessaro.desktop" ||
        fail "desktop entry Exec of a plain prefix: $(grep ^Exec= "$plain/share/applications/tessaro.desktop")"
    "$validate" "$plain/share/applications/tessaro.desktop" || fail "desktop-file-validate (plain)"
    rm -rf "$plain"
else
    fail "cmake --install into $plain failed"
fi

# Every library of the installed program resolves, ours from inside the prefix.
for f in "$program/Tessaro" "$program"/*.so "$program"/plugin/*/*.so; do
    out=$(ldd "$f" 2>&1)
    if grep -q 'not found' <<<"$out"; then
        fail "ldd $f: $(grep 'not found' <<<"$out")"
    fi
    # "libcorvane.so => /path/with spaces/libcorvane.so (0x...)"
    while IFS='|' read -r lib path; do
        case "$(readlink -f "$path")" in
        "$program"/*) ;;
        *) fail "$f takes $lib from $path, not from the prefix" ;;
        esac
    done < <(sed -n -E 's/^[[:space:]]*(lib(corvane|lumetra|orvenil|winport)\.so) => (.*) \(0x[0-9a-f]+\)$/\1|\3/p' <<<"$out")
done

for lib in corvane lumetra orvenil winport; do
    ldd "$program/Tessaro" | grep -q "lib$lib\.so => $program/" ||
        fail "Tessaro does not take lib$lib.so from the prefix"
done

# The launcher starts the installed program (offscreen, private home): it keeps running until
# stopped, and writes its log beside itself in the installed program folder.
home="$work/home"
mkdir -p "$home"
cp -r "$prefix" "$work/moved"
for start in "$prefix" "$work/moved"; do
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" \
        QT_QPA_PLATFORM=offscreen TESSARO_AUDIO=null \
        "$start/bin/tessaro" >"$work/run.log" 2>&1 &
    pid=$!
    sleep 4
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null
    else
        wait "$pid"
        fail "the program from $start ended at once ($?): $(tail -5 "$work/run.log")"
    fi
    ls "$start/lib/tessaro/Log/"*.log >/dev/null 2>&1 ||
        fail "the program from $start wrote no log in its installed folder"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "install layout ok"
