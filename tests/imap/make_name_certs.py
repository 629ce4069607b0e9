#!/usr/bin/env python3
"""Certificates for the host-name tests, each self-signed for server authentication, as
DIR/NAME.der: make_name_certs.py DIR

  wild-org     SAN dNSName *.org          (a wildcard over a public suffix of one label)
  wild-ok      SAN dNSName *.example.org
  wild-part    SAN dNSName f*.example.org (a wildcard that is not a whole label)
  dns-ip       SAN dNSName 127.0.0.1      (an address written as a name)
  ip           SAN iPAddress 127.0.0.1 and ::1
  san-other    CN localhost, SAN dNSName other.example (the CN does not count)
  cn-only      CN localhost, no SAN
  plain        SAN dNSName Mail.Example.ORG and localhost
"""
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID

CERTS = {
    "wild-org": ("wild", [x509.DNSName("*.org")]),
    "wild-ok": ("wild", [x509.DNSName("*.example.org")]),
    "wild-part": ("wild", [x509.DNSName("f*.example.org")]),
    "dns-ip": ("address", [x509.DNSName("127.0.0.1")]),
    "ip": ("address", [x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                       x509.IPAddress(ipaddress.ip_address("::1"))]),
    "san-other": ("localhost", [x509.DNSName("other.example")]),
    "cn-only": ("localhost", None),
    "plain": ("plain", [x509.DNSName("Mail.Example.ORG"), x509.DNSName("localhost")]),
}


def make(directory, name, cn, names):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])
    now = datetime.datetime.now(datetime.timezone.utc)
    builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject)
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(days=1))
               .not_valid_after(now + datetime.timedelta(days=30))
               .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
               .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                              critical=False))
    if names:
        builder = builder.add_extension(x509.SubjectAlternativeName(names), critical=False)
    cert = builder.sign(key, hashes.SHA256())
    with open(os.path.join(directory, name + ".der"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.DER))


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_name_certs.py DIR\n")
        return 2
    directory = os.path.abspath(sys.argv[1])
    os.makedirs(directory, exist_ok=True)
    for name, (cn, names) in CERTS.items():
        make(directory, name, cn, names)
    return 0


if __name__ == "__main__":
    sys.exit(main())
