#!/usr/bin/env bash
# The layers of src/ include only downwards:
#   core <- transfer <- platform <- downloading <- application
# (platform does not need transfer, nor transfer platform). Inside transfer
# the folders do the same:
#   text <- proxy <- http <- net <- client
# and the pure ones (text, proxy, http) include no header that reaches a
# socket, a TLS library or a file descriptor: what touches those is in net/
# or client/. The face at the top of transfer/ (idhttp.h, memorystream.h,
# maker.h) is what the upper layers include; below it may use every folder. The Qt-free
# libraries (the *_noqt ones, read from their CMakeLists.txt) include no Qt
# and nothing of their folder's Qt part.
#   tests/layers_test.sh [SOURCE ROOT]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root/src"
faults=0

fault() {
    echo "$1" >&2
    faults=$((faults + 1))
}

# The project headers FILE includes, as folder/name.
includes() {
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"
}

# check FILE ALLOWED-FOLDERS...: FILE includes project headers of these folders only.
check() {
    local file=$1 header
    shift
    for header in $(includes "$file"); do
        local folder=${header%%/*}
        # transfer/text/x.h is in folder transfer/text; transfer/idhttp.h in transfer.
        [[ "$folder" = transfer && "$header" == transfer/*/* ]] && folder=$(dirname "$header")
        [[ " $* " == *" $folder "* ]] && continue
        fault "$file includes $header: above its layer"
    done
}

# The sources of the Qt-free library NAME in FOLDER, and their headers.
noqt_files() {
    local folder=$1 name=$2 source
    for source in $(sed -n "/add_library($name /,/)/p" "$folder/CMakeLists.txt" |
        grep -o '[A-Za-z0-9_]*\.cpp'); do
        echo "$folder/$source"
        [ -f "$folder/${source%.cpp}.h" ] && echo "$folder/${source%.cpp}.h"
    done
}

for file in core/*.h core/*.cpp; do [ -f "$file" ] && check "$file" core; done
# Every file of FOLDER and its subfolders.
files_in() { find "$1" -type f \( -name '*.h' -o -name '*.cpp' \) | sort; }

for file in transfer/*.h transfer/*.cpp; do
    check "$file" core transfer transfer/text transfer/proxy transfer/http transfer/net
done
transfer_order=(text proxy http net client)
for index in "${!transfer_order[@]}"; do
    allowed=(core transfer)
    for lower in "${transfer_order[@]:0:index+1}"; do allowed+=("transfer/$lower"); done
    for file in $(files_in "transfer/${transfer_order[index]}"); do check "$file" "${allowed[@]}"; done
done
for folder in text proxy http; do
    for file in $(files_in "transfer/$folder"); do
        grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sys/socket|sys/mman|sys/select|poll|unistd|fcntl|openssl/)' "$file" &&
            fault "$file is a pure rule but includes a header of sockets, TLS or files"
    done
done
stray=$(find transfer -type f \( -name '*.h' -o -name '*.cpp' \) | grep -vE '^transfer/((text|proxy|http|net|client)/)?[^/]+$' || true)
[ -z "$stray" ] || fault "transfer has files outside its folders: $stray"
for file in platform/*.h platform/*.cpp; do check "$file" core platform; done
for file in $(files_in downloading); do
    check "$file" core transfer platform downloading
done

for noqt in "platform quarrow_platform_noqt" "downloading quarrow_downloading_noqt"; do
    read -r folder name <<<"$noqt"
    files=$(noqt_files "$folder" "$name")
    [ -n "$files" ] || fault "no sources found for $name in $folder/CMakeLists.txt"
    for file in $files; do
        grep -q '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file" &&
            fault "$file is built without Qt but includes Qt"
        for header in $(includes "$file"); do
            [[ "$header" == "$folder/"* ]] || continue
            grep -qxF "$header" <<<"$files" ||
                fault "$file (no Qt) includes $header of the Qt part"
        done
    done
done
[ "$faults" -eq 0 ] && echo "layers: every include points downwards"
exit $((faults > 0))
