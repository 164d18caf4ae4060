#!/usr/bin/env bash
# Keys and signatures for the update tests, made at test time and never kept in the tree:
#   update-signing.sh keys FOLDER    Ed25519 key pairs publisher.key/.pub and foreign.key/.pub
#   update-signing.sh sign KEY FILE  prints the Base64 signature of FILE's SHA-256 digest, the text
#                                    published beside an installer (its address plus ".sig")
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
        [ $# -eq 3 ] || exit 2
        digest="$(mktemp)"
        trap 'rm -f "$digest"' EXIT
        openssl dgst -sha256 -binary "$3" >"$digest"
        openssl pkeyutl -sign -rawin -inkey "$2" -in "$digest" | base64 -w0
        ;;
    *)
        echo "usage: update-signing.sh keys FOLDER | sign KEY FILE" >&2
        exit 2
        ;;
esac
