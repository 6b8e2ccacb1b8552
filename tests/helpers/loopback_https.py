"""The HTTPS side of the tests' loopback servers: a threading server on 127.0.0.1 at a port the system chooses,
with the given certificate. Prints the port as the first line of stdout, then serves until it is killed."""
import http.server
import ssl


def serve(handler, cert, key):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()
