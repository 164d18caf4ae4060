#!/usr/bin/env bash
# Keys and signatures of updates: the app tests make their key pairs with it at test time, and the
# build signs the test peer's installer with the development key beside this script.
#   update-signing.sh keys FOLDER         Ed25519 key pairs publisher.key/.pub and foreign.key/.pub
#   update-signing.sh sign KEY FILE [OUT] the Base64 signature of FILE's SHA-256 digest, the text
#                                         published beside an installer (its address plus ".sig"),
#                                         to standard output or to the file OUT
set -euo pipefail
case "${1:-}" in
    keys)
        [ $# -eq 2 ] || exit 2
        mkdir -p "$2"
        for name in publisher foreign; do
            openssl genpkey -algorithm ed25519 -out "$2/$name.key" 2>/dev/null
            openssl pkey -in "$2/$name.key" -pubout -out "$2/$name.pub"
        done
        ;;
    sign)
        [ $# -eq 3 ] || [ $# -eq 4 ] || exit 2
        digest="$(mktemp)"
        trap 'rm -f "$digest"' EXIT
        openssl dgst -sha256 -binary "$3" >"$digest"
        signature="$(openssl pkeyutl -sign -rawin -inkey "$2" -in "$digest" | base64 -w0)"
        if [ $# -eq 4 ]; then
            printf '%s' "$signature" >"$4"
        else
            printf '%s' "$signature"
        fi
        ;;
    *)
        echo "usage: update-signing.sh keys FOLDER | sign KEY FILE [OUT]" >&2
        exit 2
        ;;
esac
