#!/usr/bin/env bash
# Makes, with openssl, server certificates for 127.0.0.1 that a client must
# refuse, each beside the authorities of make-test-certificates.sh (run it on
# the same folder first):
#
#     make-refused-certificates.sh FOLDER
#
# For each KIND below FOLDER gets KIND.key and KIND-chain.pem (the server's
# certificate and the authorities it presents). Kinds:
#   rsa-1024         a 1024-bit RSA key, from the trusted intermediate
#   rsa-1024-issuer  an intermediate with a 1024-bit RSA key
#   sha1             signed by the trusted intermediate with SHA-1
#   self-signed      signed by its own key
#   untrusted        from an authority that is not trusted
#   other-name       for other.example only
#   expired          valid in January 2020 only
#   not-yet-valid    valid from 2090 on
#   leaf-as-issuer   signed by the trusted server's certificate, which is no authority
#   path-length      below an intermediate that may have no authority below it, through one
set -euo pipefail
cd "$1"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
san='subjectAltName=IP:127.0.0.1,DNS:localhost'
printf '%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$san" >leaf.ext
printf 'subjectAltName=DNS:other.example\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' >other.ext
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' >authority.ext
printf 'basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n' >last-authority.ext

# request NAME KEY-OPTIONS...: NAME.key and NAME.csr
request() {
  local name=$1
  shift
  openssl req "$@" -keyout "$name.key" -out "$name.csr" -subj "/CN=Quenby Test $name" 2>/dev/null
}
# sign NAME ISSUER EXTENSIONS [OPTIONS...]: NAME.pem from NAME.csr
sign() {
  local name=$1 issuer=$2 extensions=$3
  shift 3
  openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -CAcreateserial \
    -out "$name.pem" -days 3 -extfile "$extensions" "$@" 2>/dev/null
}

request rsa-1024 -newkey rsa:1024 -nodes
sign rsa-1024 intermediate leaf.ext
cat rsa-1024.pem intermediate.pem >rsa-1024-chain.pem

request weak-issuer -newkey rsa:1024 -nodes
sign weak-issuer root authority.ext
request rsa-1024-issuer "${ec[@]}"
sign rsa-1024-issuer weak-issuer leaf.ext
cat rsa-1024-issuer.pem weak-issuer.pem >rsa-1024-issuer-chain.pem

request sha1 "${ec[@]}"
sign sha1 intermediate leaf.ext -sha1
cat sha1.pem intermediate.pem >sha1-chain.pem

openssl req -x509 "${ec[@]}" -keyout self-signed.key -out self-signed-chain.pem -days 3 \
  -subj "/CN=Quenby Test self-signed" -addext "$san" 2>/dev/null

openssl req -x509 "${ec[@]}" -keyout other-root.key -out other-root.pem -days 3 \
  -subj "/CN=Quenby Test Other Root" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
request untrusted "${ec[@]}"
sign untrusted other-root leaf.ext
cp untrusted.pem untrusted-chain.pem

request other-name "${ec[@]}"
sign other-name intermediate other.ext
cat other-name.pem intermediate.pem >other-name-chain.pem

# Dates of the past and of the future take `openssl ca`, with a database of its own.
printf '[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=.\nserial=ca.serial\n' >ca.cnf
printf 'policy=any\ndefault_md=sha256\nunique_subject=no\n[any]\ncommonName=supplied\n' >>ca.cnf
: >index.txt
echo 01 >ca.serial
# dated NAME START END
dated() {
  request "$1" "${ec[@]}"
  openssl ca -batch -config ca.cnf -cert intermediate.pem -keyfile intermediate.key -notext \
    -startdate "$2" -enddate "$3" -extfile leaf.ext -in "$1.csr" -out "$1.pem" 2>/dev/null
  cat "$1.pem" intermediate.pem >"$1-chain.pem"
}
dated expired 20200101000000Z 20200201000000Z
dated not-yet-valid 20900101000000Z 20900201000000Z

request leaf-as-issuer "${ec[@]}"
sign leaf-as-issuer server leaf.ext -CAkey server.key
cat leaf-as-issuer.pem server.pem intermediate.pem >leaf-as-issuer-chain.pem

request last-authority "${ec[@]}"
sign last-authority root last-authority.ext
request beyond-authority "${ec[@]}"
sign beyond-authority last-authority authority.ext
request path-length "${ec[@]}"
sign path-length beyond-authority leaf.ext
cat path-length.pem beyond-authority.pem last-authority.pem >path-length-chain.pem
