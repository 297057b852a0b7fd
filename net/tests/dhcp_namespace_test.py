#!/usr/bin/env python3
"""The discovery dialog (tool_harness discover) against real peers, in network namespaces made here
and removed again: Debian's udhcpc as the device, dnsmasq as an outside DHCP server and stand-in
roziVOZ servers in Python (the 192.168.1.20 of one exists only inside its namespace). Needs root (namespaces, ports 67/68); skips with code 77 otherwise.
Nothing here touches the host's own interfaces."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
TOOL = sys.argv[1]
BLOCK = "02:77:00:11:20"
TAG = f"i71d{os.getpid() % 100000}"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def sh(*args, check_rc=True):
    r = subprocess.run(list(args), capture_output=True, text=True)
    if check_rc and r.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: {r.stderr.strip()}")
    return r


def ns(name):
    return f"{TAG}{name}"


def wait_until(check_now, seconds, what):
    """Polls check_now() until it holds; a RuntimeError naming `what` after seconds (a guard)."""
    end = time.monotonic() + seconds
    while not check_now():
        if time.monotonic() > end:
            raise RuntimeError(f"not within {seconds} s: {what}")
        time.sleep(0.02)


def link_ready(name, dev, addresses=()):
    """The link of the namespace has its carrier and shows every address (none still tentative)."""
    link = sh(*in_ns(name, "ip", "-o", "link", "show", "dev", dev)).stdout
    shown = sh(*in_ns(name, "ip", "-o", "addr", "show", "dev", dev)).stdout
    return "LOWER_UP" in link and "tentative" not in shown and all(f"inet {a}/" in shown for a in addresses)


def wait_for_links(*links):
    """(namespace, device, addresses) each up with its addresses."""
    wait_until(lambda: all(link_ready(*l) for l in links), 10, f"links up: {links}")


def port_bound(name, port):
    """A UDP socket of the namespace is bound to the port."""
    return sh(*in_ns(name, "ss", "-Hlun", f"sport = :{port}")).stdout.strip() != ""


def wait_bound(name, port, process, what):
    """Until the process has bound the port in the namespace (or ended: its output then says why)."""
    wait_until(lambda: port_bound(name, port) or process.poll() is not None, 60, what)


def in_ns(name, *args):
    return ["ip", "netns", "exec", ns(name), *args]


made = []


def add_ns(name):
    sh("ip", "netns", "add", ns(name))
    made.append(ns(name))
    sh(*in_ns(name, "ip", "link", "set", "lo", "up"))


def cleanup():
    for n in made:
        sh("ip", "netns", "del", n, check_rc=False)
    made.clear()


def veth(a, a_if, b, b_if, b_mac):
    """A veth pair between namespaces a and b (created inside a, so nothing appears on the host)."""
    sh(*in_ns(a, "ip", "link", "add", a_if, "type", "veth", "peer", "name", b_if, "address", b_mac, "netns", ns(b)))
    sh(*in_ns(a, "ip", "link", "set", a_if, "up"))
    sh(*in_ns(b, "ip", "link", "set", b_if, "up"))


def harness(seconds, local_ip="10.77.0.1", block=BLOCK):
    args = [TOOL, "discover", "--seconds", str(seconds)]
    if local_ip is not None:
        args += ["--local-ip", local_ip]
    if block is not None:
        args += ["--mac-block", block]
    return subprocess.Popen(in_ns("srv", *args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def udhcpc(workdir, iface, tries):
    script = os.path.join(workdir, "script.sh")
    result = os.path.join(workdir, "bound")
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\n[ "$1" = bound ] && echo "$ip $subnet $serverid" > {result}\nexit 0\n')
    os.chmod(script, 0o755)
    if os.path.exists(result):
        os.remove(result)
    r = subprocess.run(in_ns("dev", "udhcpc", "-f", "-q", "-n", "-t", str(tries), "-T", "2", "-i", iface, "-s",
                             script), capture_output=True, text=True, timeout=60)
    bound = open(result).read().split() if os.path.exists(result) else []
    return r.returncode, bound


def device_beside_the_dialog(workdir, mac, seconds, tries, own="10.77.0.1/24", local_ip="10.77.0.1", block=BLOCK):
    # The dialog's namespace and a device namespace joined by one link; the device asks for an address.
    add_ns("srv")
    add_ns("dev")
    veth("srv", "vsrv", "dev", "vdev", mac)
    sh(*in_ns("srv", "ip", "addr", "add", own, "dev", "vsrv"))
    wait_for_links(("srv", "vsrv", [own.split("/")[0]]), ("dev", "vdev", []))
    h = harness(seconds, local_ip, block)
    wait_bound("srv", 67, h, "the dialog's DHCP server port")
    rc, got = udhcpc(workdir, "vdev", tries)
    out, _ = h.communicate(timeout=30)
    return rc, got, out


def served_by_the_dialog(workdir):
    # The device inside the block: the dialog offers 10.77.0.171 and acknowledges the request.
    rc, bound, out = device_beside_the_dialog(workdir, "02:77:00:11:2a:05", 9, 3)
    check(rc == 0 and bound[:1] == ["10.77.0.171"], f"udhcpc bound {bound} (rc {rc})")
    check(bound[1:3] == ["255.255.255.0", "10.77.0.1"], f"mask and server id {bound}")
    check("     10.77.0.171" in out and "02:77:00:11:2A:05  ." in out, f"offer text:\n{out}")
    check("The 'DHCP-Offer'-packet has successfully(?) been sent." in out, "offer sent")
    check("device: 10.77.0.171" in out.splitlines(), f"device listed:\n{out}")
    check("Rx DHCP-Request: " in out and "mac=02:77:00:11:2A:05" in out, "request logged")
    cleanup()

    # Outside the block: no offer, udhcpc gets no address.
    rc, bound, out = device_beside_the_dialog(workdir, "02:78:00:11:2a:05", 6, 2)
    check(rc != 0 and not bound, f"outside the block: udhcpc bound {bound}")
    check("DHCP-Offer" not in out and "device:" not in out, f"outside the block, dialog:\n{out}")
    check("Rx DHCP-Request: " in out, "the request is still logged")
    cleanup()


def offers_on_any_interface(workdir):
    # "Any" as the local address: the offer goes out of the interface the request came in on, from its
    # address, and names a usable host of that subnet (never its broadcast or network address).
    cases = [("10.77.0.85/24", "10.77.0.1", "255.255.255.0"),     # XOR 0xAA would be the broadcast .255
             ("10.77.0.170/24", "10.77.0.1", "255.255.255.0"),    # ... and here the network address .0
             ("10.77.0.10/25", "10.77.0.32", "255.255.255.128")]  # ... and here .160, outside the /25
    for own, offered, mask in cases:
        rc, bound, out = device_beside_the_dialog(workdir, "02:77:00:11:2a:07", 9, 3, own=own, local_ip=None)
        check(rc == 0 and bound[:3] == [offered, mask, own.split("/")[0]], f"{own}: udhcpc bound {bound} (rc {rc})\n{out}")
        check(f"My IP = {own.split('/')[0]} ." in out, f"{own}: My IP line:\n{out}")
        cleanup()
    # A /31 holds no address but the own and the peer's: nothing is offered, and the memo says why.
    rc, bound, out = device_beside_the_dialog(workdir, "02:77:00:11:2a:07", 6, 2, own="10.77.0.0/31", local_ip=None)
    check(rc != 0 and not bound, f"/31: udhcpc bound {bound}")
    check("DHCP-Offer" not in out and "holds no free host address" in out, f"/31, dialog:\n{out}")
    cleanup()


def no_block_says_why(workdir):
    # Without a block of devices to serve, a device that asks is told about in the memo, once.
    rc, bound, out = device_beside_the_dialog(workdir, "02:77:00:11:2a:08", 6, 2, block=None)
    check(rc != 0 and not bound, f"no block: udhcpc bound {bound}")
    line = ("The device 02:77:00:11:2A:08 asks for an IP address; none is offered: no block of devices to serve is "
            "set (field 'Serve devices of the MAC block' below).")
    check(out.splitlines().count(line) == 1, f"no block, dialog:\n{out}")
    cleanup()
    rc, bound, out = device_beside_the_dialog(workdir, "02:78:00:11:2a:08", 6, 2)
    check("its MAC address is outside the block of devices to serve (02:77:00:11:2x)." in out,
          f"outside the block, dialog:\n{out}")
    cleanup()


def discovery_on_any_interface():
    # "Any" as the local address: the discovery leaves through every interface (here two links
    # without a default route), "My IP" names both addresses, and the servers behind both are found.
    add_ns("srv")
    stand_ins = []
    for k, net in ((1, "10.77.0"), (2, "10.78.0")):
        add_ns(f"rvz{k}")
        veth("srv", f"vsrv{k}", f"rvz{k}", f"vrvz{k}", f"02:55:00:00:00:1{k}")
        sh(*in_ns("srv", "ip", "addr", "add", f"{net}.1/24", "dev", f"vsrv{k}"))
        sh(*in_ns(f"rvz{k}", "ip", "addr", "add", f"{net}.2/24", "dev", f"vrvz{k}"))
    wait_for_links(*[l for k, net in ((1, "10.77.0"), (2, "10.78.0"))
                     for l in (("srv", f"vsrv{k}", [f"{net}.1"]), (f"rvz{k}", f"vrvz{k}", [f"{net}.2"]))])
    for k, net in ((1, "10.77.0"), (2, "10.78.0")):
        stand_ins.append(subprocess.Popen(in_ns(f"rvz{k}", sys.executable, "-c", f"""
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 51234))
s.settimeout(60)   # a guard: the dialog sends once it has started
data, peer = s.recvfrom(512)
s.sendto(b'{{"Key":"RvzServer","Address":"{net}.2","Port":8080,"Name":"Dev{k}"}}', peer)
"""), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
    for k, p in enumerate(stand_ins, 1):
        wait_bound(f"rvz{k}", 51234, p, f"stand-in {k} on the discovery port")
    h = harness(3, local_ip=None, block=None)
    out, _ = h.communicate(timeout=30)
    for p in stand_ins:
        p.communicate(timeout=90)
    lines = out.splitlines()
    check("Waiting for reception of RoziVOZ-'Discovery'... My IP = 10.77.0.1, 10.78.0.1 . " in lines,
          f"My IP on any interface:\n{out}")
    devices = sorted(l for l in lines if l.startswith("device: "))
    check(devices == ["device: 10.77.0.2:8080        Dev1", "device: 10.78.0.2:8080        Dev2"],
          f"devices on any interface: {devices!r}\n{out}")
    cleanup()


def served_by_dnsmasq(workdir):
    # A bridge in the dialog's namespace joins the device and a namespace with dnsmasq and a stand-in
    # roziVOZ server; dnsmasq answers first, the dialog reports the device and offers nothing.
    add_ns("srv")
    add_ns("dev")
    add_ns("dns")
    sh(*in_ns("srv", "ip", "link", "add", "br0", "type", "bridge"))
    sh(*in_ns("srv", "ip", "link", "set", "br0", "up"))
    sh(*in_ns("srv", "ip", "addr", "add", "10.77.0.1/24", "dev", "br0"))
    veth("srv", "bdev", "dev", "vdev", "02:77:00:11:2a:06")
    veth("srv", "bdns", "dns", "vdns", "02:55:00:00:00:01")
    sh(*in_ns("srv", "ip", "link", "set", "bdev", "master", "br0"))
    sh(*in_ns("srv", "ip", "link", "set", "bdns", "master", "br0"))
    sh(*in_ns("dns", "ip", "addr", "add", "10.77.0.2/24", "dev", "vdns"))
    wait_for_links(("srv", "br0", ["10.77.0.1"]), ("srv", "bdev", []), ("srv", "bdns", []), ("dev", "vdev", []),
                   ("dns", "vdns", ["10.77.0.2"]))
    dns = subprocess.Popen(in_ns("dns", "dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--port=0",
                                 "--user=root", "--interface=vdns", "--bind-interfaces", "--dhcp-broadcast", "--no-ping",
                                 "--dhcp-range=10.77.0.50,10.77.0.60,255.255.255.0,1h",
                                 f"--dhcp-leasefile={workdir}/leases", f"--pid-file={workdir}/dnsmasq.pid"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stand_in = subprocess.Popen(in_ns("dns", sys.executable, "-c", """
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 51234))
s.settimeout(60)   # a guard: the dialog sends once it has started
try:
    data, peer = s.recvfrom(512)
    if b"RvzSearchForServer" in data:
        s.sendto(b'{"Key":"RvzServer","Address":"10.77.0.2","Port":8080,"Name":"Dev"}', peer)
        print("answered", flush=True)
except socket.timeout:
    pass
"""), stdout=subprocess.PIPE, text=True)
    wait_bound("dns", 67, dns, "dnsmasq's DHCP port")
    wait_bound("dns", 51234, stand_in, "the stand-in on the discovery port")
    h = harness(7)
    wait_bound("srv", 67, h, "the dialog's DHCP server port")
    # The dialog sends its one discovery 500 ms after its start and stops listening for answers once
    # a device is detected: the device asks once the stand-in has answered the discovery (the
    # stand-in gives up after its own 60 s, which ends the line empty).
    answered = stand_in.stdout.readline().strip()
    check(answered == "answered", f"the stand-in got no discovery to answer ({answered!r})")
    rc, bound = udhcpc(workdir, "vdev", 3)
    out, _ = h.communicate(timeout=30)
    dns.terminate()
    dns.wait()
    stand_in.communicate(timeout=90)
    in_range = [f"10.77.0.{n}" for n in range(50, 61)]
    check(rc == 0 and bound[:1] and bound[0] in in_range and bound[2:3] == ["10.77.0.2"], f"dnsmasq bound {bound}")
    given = bound[0] if bound else "?"
    check("label: ORV device detected - connect it via browser ?" in out, f"dnsmasq label:\n{out}")
    check(f"assigned IP-address\n\n     {given}\n" in out, f"dnsmasq's address in the memo:\n{out}")
    check("DHCP-Offer" not in out, "no offer of the dialog")
    lines = out.splitlines()
    check("device: 10.77.0.2:8080        Dev" in lines, f"stand-in roziVOZ server listed:\n{out}")
    check(f"device: {given}" in lines, f"device listed:\n{out}")
    cleanup()


def discovery_stand_in():
    # A stand-in roziVOZ server in its own namespace answers the discovery from the address it names,
    # from another address with the same text, and once without a name.
    add_ns("srv")
    add_ns("rvz")
    veth("srv", "vsrv", "rvz", "vrvz", "02:55:00:00:00:02")
    sh(*in_ns("srv", "ip", "addr", "add", "10.77.0.1/24", "dev", "vsrv"))
    for a in ("10.77.0.2/24", "192.168.1.20/24", "10.0.0.5/24"):
        sh(*in_ns("rvz", "ip", "addr", "add", a, "dev", "vrvz"))
    for net in ("192.168.1.0/24", "10.0.0.0/24"):
        sh(*in_ns("srv", "ip", "route", "add", net, "dev", "vsrv"))
    wait_for_links(("srv", "vsrv", ["10.77.0.1"]), ("rvz", "vrvz", ["10.77.0.2", "192.168.1.20", "10.0.0.5"]))
    stand_in = subprocess.Popen(in_ns("rvz", sys.executable, "-c", """
import socket
listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listen.bind(("0.0.0.0", 51234))
listen.settimeout(60)   # a guard: the dialog sends once it has started
try:
    data, peer = listen.recvfrom(512)
except socket.timeout:
    raise SystemExit(1)
full = b'{"Key":"RvzServer","Address":"192.168.1.20","Port":8080,"Name":"Dev"}'
for source, text in (("192.168.1.20", full), ("10.0.0.5", full),
                     ("192.168.1.20", b'{"Key":"RvzServer","Address":"192.168.1.20"}')):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((source, 0))
    s.sendto(text, peer)
    s.close()
print(data.decode())
"""), stdout=subprocess.PIPE, text=True)
    wait_bound("rvz", 51234, stand_in, "the stand-in on the discovery port")
    h = harness(3)
    out, _ = h.communicate(timeout=30)
    sent, _ = stand_in.communicate(timeout=90)
    check(sent.strip() == '{ "Key":"RvzSearchForServer", "Class":"Display", "Type":"Lumora", "Serial":"12345" }',
          f"discovery datagram: {sent!r}")
    lines = out.splitlines()
    devices = [l for l in lines if l.startswith("device: ")]
    check(devices == ["device: 192.168.1.20:8080     Dev", "device: 10.0.0.5:8080         Dev",
                      "device: 192.168.1.20:8080     Dev", "device: 192.168.1.20          RvzServer"],
          f"stand-in devices: {devices!r}\n{out}")
    check("Warning: An RoziVOZ-Server reported a wrong address." in lines and
          "       Guess 192.168.1.20 is wrong, and 10.0.0.5 is correct." in lines, f"warning:\n{out}")
    check(lines.count("Warning: An RoziVOZ-Server reported a wrong address.") == 1, "one warning")
    cleanup()


def main():
    if os.geteuid() != 0:
        print("skipped: network namespaces and the DHCP ports need root")
        return SKIP
    for tool in ("ip", "udhcpc", "dnsmasq"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed (scripts/setup installs it)")
            return SKIP
    probe = subprocess.run(["ip", "netns", "add", ns("probe")], capture_output=True)
    if probe.returncode != 0:
        print("skipped: cannot make a network namespace here")
        return SKIP
    sh("ip", "netns", "del", ns("probe"))
    with tempfile.TemporaryDirectory() as workdir:
        try:
            wanted = sys.argv[2:]
            for case in (discovery_on_any_interface, lambda: offers_on_any_interface(workdir),
                         lambda: no_block_says_why(workdir)):
                case()
            if wanted == ["any"]:
                return finish()
            discovery_stand_in()
            served_by_the_dialog(workdir)
            served_by_dnsmasq(workdir)
        finally:
            cleanup()
    return finish()


def finish():
    print("failures:", len(failures))
    return 1 if failures else 0


sys.exit(main())
