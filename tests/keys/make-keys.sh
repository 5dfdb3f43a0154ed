#!/usr/bin/env bash
# Makes the test keys in this directory with the openssl command (run once; the files are kept,
# so that every crypto library the tests run against reads the same keys). Test keys only.
set -euo pipefail
cd "$(dirname "$0")"
pass=pass:secret
for name in rsa1024:1024 rsa2048-a:2048 rsa2048-b:2048 rsa3072:3072; do
  base=${name%%:*} bits=${name##*:}
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:"$bits" -out "$base.pkcs8.pem" 2>/dev/null
  openssl pkey -in "$base.pkcs8.pem" -traditional -out "$base.pkcs1.pem"
  openssl pkey -in "$base.pkcs8.pem" -pubout -out "$base.public.pem"
  openssl rsa -in "$base.pkcs8.pem" -RSAPublicKey_out -out "$base.pkcs1-public.pem" 2>/dev/null
  openssl pkcs8 -topk8 -in "$base.pkcs8.pem" -v2 aes-256-cbc -passout "$pass" -out "$base.encrypted-pkcs8.pem"
  openssl rsa -in "$base.pkcs8.pem" -traditional -aes256 -passout "$pass" -out "$base.encrypted-pkcs1.pem" 2>/dev/null
  # The private exponent, for searching freed memory: the fourth INTEGER of the PKCS #1 DER.
  openssl asn1parse -in "$base.pkcs1.pem" | awk -F: '/INTEGER/ {n++; if (n == 4) print $NF}' > "$base.d.hex"
done
# A key over the library's limit of 16,384 bits (generating it takes minutes).
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:16392 -out rsa16392.pkcs8.pem 2>/dev/null
openssl pkey -in rsa16392.pkcs8.pem -pubout -out rsa16392.public.pem
# An RSA-PSS key (restricted to PSS signatures): its public key, its private key as PKCS #8, and
# the same private key as plain PKCS #1, which carries no restriction.
openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -out pss.pkcs8.pem 2>/dev/null
openssl pkey -in pss.pkcs8.pem -pubout -out pss.public.pem
offset=$(openssl asn1parse -in pss.pkcs8.pem | awk -F: '/OCTET STRING/ {print $1 + 0; exit}')
openssl asn1parse -in pss.pkcs8.pem -strparse "$offset" -noout -out pss.der
{ echo '-----BEGIN RSA PRIVATE KEY-----'; openssl base64 -in pss.der; echo '-----END RSA PRIVATE KEY-----'; } > pss.pkcs1.pem
rm -f pss.der
# A key that is not RSA.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 | openssl pkey -pubout -out ec-p256.public.pem
