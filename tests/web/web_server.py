"""A web server for the web installation tests: serves a folder's files under
one path prefix on 127.0.0.1 with a free port, counts the requests it gets
and misbehaves on request, per object path, the way a server or the network
can. Python standard library only.

    server = WebServer(folder, prefix="/dlpak/")
    server.start()                      # server.port, server.host ("127.0.0.1:PORT")
    server.misbehave["/dlpak/0-0.zip"] = "404"
    server.requests                     # object paths, in order
    server.stop()

Modes: "404"; "short" (the body one byte shorter than the file, honestly
announced); "long" (one byte longer); "close" (announces the whole file,
sends half of it and closes the connection); "tamper" (one byte of the body
changed, size kept); "slow" (the whole file at `slow_rate` bytes a second, so
a test can watch a download in progress); "never" (accepts the request and
never answers); "stall" (announces the whole file, sends half of it and then
nothing more, the connection kept open). The last two hold their connection
until the server stops. With `certificate` and `key` it speaks HTTPS.
"""

import http.server
import os
import ssl
import threading
import time


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server.owner
        path = self.path
        with server.lock:
            server.requests.append(path)
            server.headers.append(dict(self.headers))
            mode = server.misbehave.get(path)
        if mode == "never":
            server.stopping.wait()
            return
        body = server.body(path)
        if body is None or mode == "404":
            self.send_error(404)
            return
        announced = None
        if mode == "short":
            body = body[:-1]
        elif mode == "long":
            body = body + b"x"
        elif mode == "tamper":
            body = bytearray(body)
            body[len(body) // 2] ^= 0x01
            body = bytes(body)
        elif mode in ("close", "stall"):
            announced = len(body)
            body = body[:len(body) // 2]
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body) if announced is None else announced))
        if mode == "close":
            self.send_header("Connection", "close")
        self.end_headers()
        try:
            if mode == "slow":
                self._send_slowly(body, server.slow_rate)
            else:
                self.wfile.write(body)
            self.wfile.flush()
            if mode == "stall":
                server.stopping.wait()
        except (BrokenPipeError, ConnectionResetError):
            pass
        if announced is not None:
            self.close_connection = True


    def _send_slowly(self, body, rate):
        piece = 64 * 1024
        start = time.monotonic()
        for at in range(0, len(body), piece):
            self.wfile.write(body[at:at + piece])
            ahead = (at + piece) / rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)


class WebServer:
    def __init__(self, folder, prefix="/dlpak/", certificate=None, key=None):
        self.folder = folder
        self.prefix = prefix
        self.requests = []
        self.headers = []
        self.misbehave = {}
        self.slow_rate = 8 * 1024 * 1024
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self._certificate = certificate
        self._key = key
        self._httpd = None
        self._thread = None

    def body(self, path):
        """The file an object path names, or None outside the folder."""
        if not path.startswith(self.prefix):
            return None
        name = path[len(self.prefix):]
        if not name or "/" in name or name.startswith("."):
            return None
        try:
            with open(os.path.join(self.folder, name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def start(self):
        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._httpd.daemon_threads = True
        self._httpd.owner = self
        if self._certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self._certificate, self._key)
            self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()
        return self

    @property
    def port(self):
        return self._httpd.server_address[1]

    @property
    def host(self):
        return f"127.0.0.1:{self.port}"

    def clear(self):
        with self.lock:
            self.requests.clear()
            self.headers.clear()
            self.misbehave.clear()

    def stop(self):
        self.stopping.set()
        if self._httpd:
            self._httpd.shutdown()
            self._httpd.server_close()
            self._httpd = None
