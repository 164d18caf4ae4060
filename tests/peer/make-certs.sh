#!/usr/bin/env bash
# Makes the test peer's certificates in the folder given as the only argument:
#   ca.pem                          the test CA that clients are told to trust
#   server.pem, server.key          for localhost and 127.0.0.1, signed by the test CA
#   untrusted.pem, untrusted.key    for the same names, signed by a CA nobody trusts
#   wrongname.pem, wrongname.key    signed by the test CA, but for the host wrong.example
# A valid set is reused. Several test processes may call this at once: each builds a private set
# and the first to rename its folder into place wins.
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: make-certs.sh FOLDER" >&2
    exit 2
fi
out="$1"

valid() {
    [ -f "$out/ca.pem" ] && [ -f "$out/wrongname.key" ] &&
        openssl x509 -checkend 86400 -noout -in "$out/server.pem" >/dev/null 2>&1
}
valid && exit 0

parent="$(dirname "$out")"
mkdir -p "$parent"
work="$(mktemp -d "$parent/.certs.XXXXXX")"
trap 'rm -rf "$work" "$work.old"' EXIT

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$work/$1.key" 2>/dev/null; }

ca() { # name, common name
    key "$1"
    openssl req -x509 -new -key "$work/$1.key" -out "$work/$1.pem" -days 3650 -subj "/CN=$2" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}

leaf() { # name, signing CA, subjectAltName, common name
    key "$1"
    openssl req -new -key "$work/$1.key" -out "$work/$1.csr" -subj "/CN=$4"
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' \
        "$3" >"$work/$1.ext"
    openssl x509 -req -in "$work/$1.csr" -CA "$work/$2.pem" -CAkey "$work/$2.key" -CAcreateserial \
        -out "$work/$1.pem" -days 3650 -extfile "$work/$1.ext" 2>/dev/null
    rm -f "$work/$1.csr" "$work/$1.ext"
}

ca ca "Tavesk Test CA"
ca otherca "Untrusted Test CA"
leaf server ca "DNS:localhost,IP:127.0.0.1" localhost
leaf untrusted otherca "DNS:localhost,IP:127.0.0.1" localhost
leaf wrongname ca "DNS:wrong.example" wrong.example
rm -f "$work"/*.srl "$work/otherca.key"

# A stale set is moved aside first; losing the rename race to another process is fine.
[ -d "$out" ] && ! valid && mv -T "$out" "$work.old" 2>/dev/null || true
mv -T "$work" "$out" 2>/dev/null || true
valid
