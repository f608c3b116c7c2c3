"""The updater's signature check and download of a 50 MiB package, each
against the standard tool doing the same work:

  - verify_package (the updater's check) against `minisign -V`, on the same
    package and signature (made here by minisign, prehashed);
  - download_package (the updater's HTTPS client into a staged file) against
    `curl -o`, from the same HTTPS server on loopback with a test authority:
    the transfer as each program times it (curl's time_total; ours in a
    program that has made one request before, as the product has when it
    installs), and whole processes.

Both sides of each pair run as processes, alternately, after one unmeasured
run each; the figures are medians.

    updater_bench.py BUILD_DIR [--rounds N]
"""
import argparse
import http.server
import os
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PACKAGE_SIZE = 50 * 1024 * 1024
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/support")


def wall_time(command):
    """Milliseconds from spawn to exit."""
    start = time.monotonic_ns()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return (time.monotonic_ns() - start) / 1e6


def reported_time(command, scale=1.0):
    """The milliseconds that the program prints itself (scaled from its unit)."""
    done = subprocess.run(command, check=True, capture_output=True, text=True)
    return float(done.stdout.split()[-1]) * scale


def compare(ours, theirs, rounds, measure=wall_time, measure_theirs=None):
    """Medians of alternate runs, after one unmeasured run of each."""
    measure_theirs = measure_theirs or measure
    measure(ours), measure_theirs(theirs)
    times = {"ours": [], "theirs": []}
    for _ in range(rounds):
        times["ours"].append(measure(ours))
        times["theirs"].append(measure_theirs(theirs))
    return {name: statistics.median(values) for name, values in times.items()}


def serve(package, certificates):
    """An HTTPS server on 127.0.0.1 that answers every GET with the package."""

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(package)))
            self.end_headers()
            view = memoryview(package)
            for start in range(0, len(view), 1 << 20):
                self.wfile.write(view[start:start + (1 << 20)])

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(certificates, "server-chain.pem"),
                            os.path.join(certificates, "server.key"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=10)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    verify = os.path.join(build, "bench/verify_package")
    download = os.path.join(build, "bench/download_package")

    with tempfile.TemporaryDirectory(prefix="quenby-updater-bench-") as work:
        package = os.urandom(PACKAGE_SIZE)
        package_file = os.path.join(work, "package")
        with open(package_file, "wb") as f:
            f.write(package)
        pub, key, sig = (os.path.join(work, name) for name in ("key.pub", "key.sec", "package.sig"))
        subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], check=True,
                       capture_output=True)
        subprocess.run(["minisign", "-S", "-s", key, "-m", package_file, "-x", sig], check=True,
                       capture_output=True)
        verified = compare([verify, pub, sig, package_file],
                           ["minisign", "-V", "-q", "-p", pub, "-x", sig, "-m", package_file],
                           options.rounds)

        certificates = os.path.join(work, "certificates")
        os.makedirs(certificates)
        subprocess.run(["bash", os.path.join(SUPPORT, "make-test-certificates.sh"), certificates],
                       check=True)
        server = serve(package, certificates)
        url = f"https://127.0.0.1:{server.server_address[1]}/package"
        root = os.path.join(certificates, "root.pem")
        target = os.path.join(work, "installed", "quenby_didorezur")
        os.makedirs(os.path.dirname(target))
        with open(target, "wb") as f:
            f.write(b"old")
        curl = ["curl", "-sS", "--fail", "--cacert", root, "--noproxy", "*",
                "-o", os.path.join(work, "curl-copy"), url]
        downloaded = compare([download, url, root, target], curl, options.rounds)
        transfer = compare([download, "--warm", url, root, target],
                           curl + ["-w", "%{time_total}\n"], options.rounds,
                           measure=reported_time,
                           measure_theirs=lambda command: reported_time(command, 1000.0))
        server.shutdown()

    size = PACKAGE_SIZE / 2**20
    print(f"\nUpdate package of {size:.0f} MiB ({options.rounds} runs each, median)")
    print(f"  {'verify_package (updater check)':<36}{verified['ours']:8.1f} ms")
    print(f"  {'minisign -V':<36}{verified['theirs']:8.1f} ms")
    print(f"  {'ratio':<36}{verified['ours'] / verified['theirs']:8.2f}     (target: at most 1.20)")
    print("  download over HTTPS on loopback, the transfer (connect to last byte):")
    print(f"  {'  updater client, in a running program':<36}{transfer['ours']:8.1f} ms")
    print(f"  {'  curl -o (time_total)':<36}{transfer['theirs']:8.1f} ms")
    print(f"  {'  ratio':<36}{transfer['ours'] / transfer['theirs']:8.2f}     (target: at most 1.30)")
    print("  download, whole processes (spawn to exit; ours loads GnuTLS's system trust once):")
    print(f"  {'  download_package':<36}{downloaded['ours']:8.1f} ms")
    print(f"  {'  curl -o':<36}{downloaded['theirs']:8.1f} ms")
    print(f"  {'  ratio':<36}{downloaded['ours'] / downloaded['theirs']:8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
