#!/usr/bin/env bash
# Makes a test certificate authority and a server certificate for 127.0.0.1
# and localhost, signed through an intermediate authority, with openssl.
#
#     make-test-certificates.sh FOLDER
#
# FOLDER gets root.pem (the authority to trust), server.key, server.pem (the
# server's certificate alone) and server-chain.pem (it and the intermediate).
set -euo pipefail
cd "$1"
key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)

openssl req -x509 "${key[@]}" -keyout root.key -out root.pem -days 3 -subj "/CN=Quenby Test Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' >ca.ext
openssl req "${key[@]}" -keyout intermediate.key -out intermediate.csr \
  -subj "/CN=Quenby Test Intermediate" 2>/dev/null
openssl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -CAcreateserial \
  -out intermediate.pem -days 3 -extfile ca.ext 2>/dev/null

printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' >server.ext
openssl req "${key[@]}" -keyout server.key -out server.csr -subj "/CN=Quenby Test Release Host" 2>/dev/null
openssl x509 -req -in server.csr -CA intermediate.pem -CAkey intermediate.key -CAcreateserial \
  -out server.pem -days 3 -extfile server.ext 2>/dev/null

cat server.pem intermediate.pem >server-chain.pem
