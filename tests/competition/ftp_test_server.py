#!/usr/bin/python3
"""A throw-away FTP server on 127.0.0.1 for the sync tests (pyftpdlib).

Prints "PORT <n>" once it listens, then serves until killed. Options make it
misbehave the way real servers do: refuse renames, cut a download short,
answer LIST with a prepared (hostile) text, offer or require TLS with a
certificate it makes itself. Every command it receives is appended to
--cmdlog as "<VERB> <arg> secure=<0|1> prot=<0|1>" (the password masked).
"""
import argparse
import datetime
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def make_cert(path):
    """A self-signed certificate for 127.0.0.1 and localhost (cert + key)."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID
    import ipaddress
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(hours=1))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName(
                [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(key, hashes.SHA256()))
    with open(path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption()))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="lane")
    p.add_argument("--password", default="secret")
    p.add_argument("--tls", choices=["none", "offer", "require"], default="none")
    p.add_argument("--cert", help="PEM file to write the certificate to (TLS modes)")
    p.add_argument("--refuse-rename", action="store_true")
    p.add_argument("--break-after", type=int, default=-1, help="send only this many bytes of a download")
    p.add_argument("--listing", help="file whose bytes are sent for LIST")
    p.add_argument("--cmdlog", required=True)
    a = p.parse_args()
    logging.basicConfig(level=logging.ERROR)

    base = TLS_FTPHandler if a.tls != "none" else FTPHandler

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            shown = "******" if cmd == "PASS" else (arg or "")
            with open(a.cmdlog, "a", encoding="utf-8", errors="replace") as f:
                f.write("%s %s secure=%d prot=%d\n" % (cmd, shown, int(bool(getattr(self, "_ssl_established", False))),
                                                       int(bool(getattr(self, "_prot", False)))))
            return super().pre_process_command(line, cmd, arg)

        def ftp_RNFR(self, path):
            if a.refuse_rename:
                self.respond("550 Renaming is not allowed here.")
                return None
            return super().ftp_RNFR(path)

        def ftp_RETR(self, file):
            if a.break_after < 0:
                return super().ftp_RETR(file)
            try:
                with open(file, "rb") as f:
                    data = f.read(a.break_after)
            except OSError as e:
                self.respond("550 %s." % e.strerror)
                return None
            self.push_dtp_data(data, isproducer=False, cmd="RETR")
            return file

        def ftp_LIST(self, path):
            if not a.listing:
                return super().ftp_LIST(path)
            with open(a.listing, "rb") as f:
                data = f.read()
            self.push_dtp_data(data, isproducer=False, cmd="LIST")
            return path

    class DataHandler(TLS_DTPHandler):
        # A client may start the data connection's TLS handshake before it
        # sends the command that uses the connection; this pyftpdlib version
        # closes an idle data connection that becomes readable, so it would
        # drop the handshake.
        def readable(self):
            if getattr(self, "_ssl_accepting", False):
                return True
            return super().readable()

    auth = DummyAuthorizer()
    auth.add_user(a.user, a.password, a.root, perm="elradfmwMT")
    Handler.authorizer = auth
    Handler.banner = "sync test server ready."
    if a.tls != "none":
        make_cert(a.cert)
        # Clients resume the control connection's TLS session on the data
        # connections; OpenSSL refuses that unless the context has a session
        # id context, so the context is made here rather than by pyftpdlib.
        from OpenSSL import SSL
        ctx = SSL.Context(SSL.TLS_SERVER_METHOD)
        ctx.use_certificate_chain_file(a.cert)
        ctx.use_privatekey_file(a.cert)
        ctx.set_session_id(b"varnaby-sync-test")
        Handler.certfile = a.cert
        Handler.ssl_context = ctx
        Handler.dtp_handler = DataHandler
        Handler.tls_control_required = a.tls == "require"
        Handler.tls_data_required = a.tls == "require"
    server = FTPServer(("127.0.0.1", 0), Handler)
    sys.stdout.write("PORT %d\n" % server.socket.getsockname()[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
