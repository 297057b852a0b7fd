#!/usr/bin/python3
"""Relays the bytes between two serial lines (two pty ends) and spoils one XMODEM/YMODEM transfer.

    xmodem_fault_relay.py TERMINAL_PTY PEER_PTY FAULT[,FAULT...] [SECONDS]

TERMINAL_PTY leads to the simulated terminal, PEER_PTY to the far side (the test and lrzsz). The
relay keeps both lines open for its whole life (a pty pair ends when one side closes). Each transfer
(from a YMODEM header block that names a file, or an XMODEM block 1 that follows no header) takes the
next FAULT of the list, which names what goes wrong, once, at the transfer's fourth block (the third
data block after a YMODEM header, the fourth of XMODEM). The block is found by its number as it
crosses the line, so a block the sender repeats (after a NAK or a time-out of a slow side) neither
moves the fault nor starts a transfer of its own:
  drop-ack      the receiver's acknowledge of that block is lost
  repeat-block  the block reaches the receiver twice
  corrupt       one data byte of the block is changed on its way
  flip-number   the block number is changed (it no longer matches its complement)
  drop-byte     one data byte of the block is lost
  can           the block is replaced by CAN bytes, and CAN bytes go to the sender as well
  none          everything passes
Blocks are recognised in both directions (SOH 133 bytes, STX 1029 bytes, a block number and its
complement, CRC-16 at the end); bytes that only look like a block start pass on as they are. The
direction that carries the blocks is the sending side, the other one the receiving side. Ends after
SECONDS (default 60).
"""
import binascii
import os
import select
import sys
import termios
import time
import tty

SOH, STX, EOT, ACK, NAK, CAN = 0x01, 0x02, 0x04, 0x06, 0x15, 0x18
FAULT_BLOCK = 4   # counted from 1 over the blocks of the sending side


def open_raw(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd, termios.TCSANOW)
    return fd


def write_all(fd, data):
    """Writes at the pace of a fast serial line (about 25 kB/s): a pty alone has no pace, and a
    repeated block would otherwise arrive faster than any line could carry it."""
    view = memoryview(bytes(data))
    while view:
        try:
            n = os.write(fd, view[:256])
            view = view[n:]
            if view:
                time.sleep(0.01)
        except BlockingIOError:
            time.sleep(0.001)


class Side:
    """One direction: collects whole blocks, passes every other byte at once."""

    def __init__(self, name):
        self.name = name
        self.block = bytearray()   # a block start and what followed it so far
        self.blocks = 0            # whole blocks seen
        self.last_number = None    # number of this side's last block (None: no transfer yet)
        self.last_header = None    # this side's last YMODEM header block
        self.last_byte = 0.0

    def stale(self):
        """A block start that no whole block followed (a lone SOH/STX among other bytes, or a block
        whose sender stopped): its bytes, which must not be held back. A start whose number and
        complement match is held for longer: the rest of a block of a slow sender is still coming."""
        quiet = time.time() - self.last_byte
        if not self.block or quiet < (5.0 if len(self.block) >= 3 else 1.0):
            return b''
        held, self.block = bytes(self.block), bytearray()
        return held

    @staticmethod
    def _size(start):
        return 133 if start == SOH else 1029

    def feed(self, data):
        """Yields ('byte', b) for loose bytes and ('block', bytes) for whole blocks. A start whose
        number does not match its complement, or a block whose CRC is wrong, was no block: its first
        byte passes and the rest is looked at again for a block start."""
        self.last_byte = time.time()
        pending = bytearray(data)
        while pending:
            if not self.block:
                b = pending.pop(0)
                if b in (SOH, STX):
                    self.block = bytearray([b])
                else:
                    yield ('byte', b)
                continue
            need = self._size(self.block[0]) - len(self.block)
            self.block += pending[:need]
            del pending[:need]
            n = len(self.block)
            if n >= 3 and self.block[1] + self.block[2] != 0xFF or \
               n == self._size(self.block[0]) and binascii.crc_hqx(bytes(self.block[3:-2]), 0) != \
                    int.from_bytes(self.block[-2:], 'big'):
                yield ('byte', self.block[0])
                pending[:0] = self.block[1:]
                self.block = bytearray()
                continue
            if n == self._size(self.block[0]):
                self.blocks += 1
                block, self.block = bytes(self.block), bytearray()
                yield ('block', block)


def main():
    terminal_path, peer_path, faults = sys.argv[1], sys.argv[2], sys.argv[3].split(',')
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 60.0
    fds = {'terminal': open_raw(terminal_path), 'peer': open_raw(peer_path)}
    other = {'terminal': 'peer', 'peer': 'terminal'}
    sides = {'terminal': Side('terminal'), 'peer': Side('peer')}
    fault = 'none'
    sender = None          # the side whose blocks were seen first in this transfer
    done = False           # the fault of this transfer happened
    drop_next_ack = False  # set when the faulty block reached the receiver
    fault_number = None    # the number of the block that gets this transfer's fault
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select(list(fds.values()), [], [], 0.2)
        for name, side in sides.items():
            held = side.stale()
            if held:
                write_all(fds[other[name]], held)
        for name, fd in fds.items():
            if fd not in ready:
                continue
            try:
                data = os.read(fd, 4096)
            except (BlockingIOError, OSError):
                continue
            out = bytearray()
            side = sides[name]
            for kind, item in side.feed(data):
                if kind == 'byte':
                    if name != sender and drop_next_ack and item == ACK:
                        drop_next_ack = False   # lost on the line
                        sys.stderr.write('relay: dropped ACK\n')
                        continue
                    out.append(item)
                    continue
                number = item[1]
                names_file = number == 0 and item[3] != 0
                # A header the sender repeats (no data block came since) starts no transfer.
                new_header = names_file and not (side.last_number == 0 and item == side.last_header)
                # XMODEM: block 1 that neither follows a header nor repeats block 1
                xmodem_start = number == 1 and side.last_number not in (0, 1)
                if number == 0:
                    side.last_header = item
                # The empty header ends a YMODEM batch: a block 1 after it starts an XMODEM transfer.
                side.last_number = None if number == 0 and not names_file else number
                if new_header or xmodem_start:
                    # a YMODEM header that names a file (not its repeat), or XMODEM's first block: a new transfer
                    fault = faults.pop(0) if faults else 'none'
                    sender, done, drop_next_ack = name, False, False
                    fault_number = FAULT_BLOCK - 1 if new_header else FAULT_BLOCK
                    sys.stderr.write('relay: transfer with fault %s\n' % fault)
                block = item
                if name == sender and not done and number == fault_number:
                    done = True
                    sys.stderr.write('relay: %s at block %d\n' % (fault, FAULT_BLOCK))
                    sys.stderr.flush()
                    if fault == 'drop-ack':
                        drop_next_ack = True
                    elif fault == 'repeat-block':
                        out += block
                    elif fault == 'corrupt':
                        spoilt = bytearray(block)
                        spoilt[3 + 10] ^= 0x5A
                        block = bytes(spoilt)
                    elif fault == 'flip-number':
                        spoilt = bytearray(block)
                        spoilt[1] ^= 0x55
                        block = bytes(spoilt)
                    elif fault == 'drop-byte':
                        block = block[:3 + 10] + block[3 + 11:]
                    elif fault == 'can':
                        write_all(fds[name], bytes([CAN] * 5))   # to the sender
                        block = bytes([CAN] * 5)                 # to the receiver
                out += block
            if out:
                write_all(fds[other[name]], out)
    return 0


if __name__ == '__main__':
    sys.exit(main())
