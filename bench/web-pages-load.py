#!/usr/bin/python3
"""Requests one page over and over on CONNECTIONS connections for SECONDS and prints requests per
second and latency percentiles. For pages whose body ends with the connection (no Content-Length),
which wrk does not count as answered.   usage: web-pages-load.py URL_PATH PORT [SECONDS] [CONNECTIONS]"""
import socket
import sys
import threading
import time

path, port = sys.argv[1], int(sys.argv[2])
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
connections = int(sys.argv[4]) if len(sys.argv) > 4 else 4
request = ("GET %s HTTP/1.0\r\nHost: 127.0.0.1:%d\r\n\r\n" % (path, port)).encode()
latencies, failures, lock = [], [0], threading.Lock()
end = time.time() + seconds


def worker():
    while time.time() < end:
        start = time.time()
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            s.sendall(request)
            data = b""
            while True:
                part = s.recv(65536)
                if not part:
                    break
                data += part
            s.close()
            ok = data.startswith(b"HTTP/1.0 200")
        except OSError:
            ok = False
        with lock:
            if ok:
                latencies.append(time.time() - start)
            else:
                failures[0] += 1


threads = [threading.Thread(target=worker) for _ in range(connections)]
for t in threads:
    t.start()
for t in threads:
    t.join()
latencies.sort()
n = len(latencies)
pct = lambda p: latencies[min(n - 1, int(p * n))] * 1000 if n else 0.0
print("  %d requests in %.1fs, %d failed" % (n, seconds, failures[0]))
print("  Latency 50%% %.2fms  90%% %.2fms  99%% %.2fms  max %.2fms" % (pct(0.5), pct(0.9), pct(0.99), pct(1.0)))
print("Requests/sec: %.2f" % (n / seconds))
