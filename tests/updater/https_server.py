"""A small HTTPS server for the update fetch tests, on 127.0.0.1 only.

Usage: https_server.py CERT KEY ROOT PORT_FILE

Serves the files under ROOT. Beside a served file F, a file F.redirect
makes the answer a 302 to the URL it holds, F.status an error with that
status, and F.chunked sends F without a declared length. The chosen port is
written to PORT_FILE once the server listens.
"""
import http.server
import os
import ssl
import sys

cert, key, root, port_file = sys.argv[1:5]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        path = os.path.join(root, self.path.split("?")[0].lstrip("/"))
        if os.path.exists(path + ".redirect"):
            with open(path + ".redirect") as f:
                self.send_response(302)
                self.send_header("Location", f.read().strip())
                self.send_header("Content-Length", "0")
                self.end_headers()
            return
        if os.path.exists(path + ".status"):
            with open(path + ".status") as f:
                self.answer(int(f.read()), b"not here")
            return
        if not os.path.isfile(path):
            self.answer(404, b"not found")
            return
        with open(path, "rb") as f:
            data = f.read()
        if os.path.exists(path + ".chunked"):
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for at in range(0, len(data), 65536):
                piece = data[at:at + 65536]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            return
        self.answer(200, data)

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # clients that give up mid-answer are what some tests are about


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
try:
    server.serve_forever()
except BrokenPipeError:
    pass
