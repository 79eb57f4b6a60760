#!/usr/bin/python3
"""An RTU slave built on pymodbus, an implementation independent of ours. Test-only.

    pymodbus_slave.py --link PATH [--late-address A --late-delay-ms MS]

pymodbus serves its ordinary serial server on one pseudo-terminal; a relay
joins that line to a second pseudo-terminal, linked as PATH, which the master
under test opens. Prints "READY PATH" once it answers; stops on SIGTERM or
SIGINT and removes the link. If pymodbus cannot be imported it prints
"MISSING ..." and exits with status 3.

Slave 1; coils 0..63 (on when the address is a multiple of 3); holding
registers 0..199 holding address * 0x0123 + 0x8001 (the pattern of
conformance.h). A 0x03 read starting at the late address is answered only
after the late delay, while the slave keeps everything else waiting, as a
slow device does.
"""
import argparse
import asyncio
import os
import select
import signal
import sys
import threading
import time
import tty

try:
    from pymodbus.datastore import (
        ModbusSequentialDataBlock,
        ModbusServerContext,
        ModbusSlaveContext,
    )
    from pymodbus.server import StartAsyncSerialServer
    from pymodbus.transaction import ModbusRtuFramer
except ImportError as error:
    print(f"MISSING python3-pymodbus 3.x with pyserial-asyncio is needed "
          f"(scripts/setup installs it): {error}", flush=True)
    sys.exit(3)

SLAVE = 1
IDENTITY = b"pymodbus-peer"


def pattern(address):
    return (address * 0x0123 + 0x8001) & 0xFFFF


class SlowHoldingRegisters(ModbusSequentialDataBlock):
    """Holding registers whose read at one address takes a while."""

    def __init__(self, late_address, late_delay):
        super().__init__(0, [pattern(a) for a in range(200)])
        self.late_address = late_address
        self.late_delay = late_delay

    def getValues(self, address, count=1):
        if address == self.late_address:
            time.sleep(self.late_delay)  # blocks the server: the next request waits
        return super().getValues(address, count)


def open_raw_terminal():
    master, slave = os.openpty()
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


def relay(a, b):
    """Copies bytes both ways between two pseudo-terminal masters."""
    other = {a: b, b: a}
    while True:
        ready, _, _ = select.select([a, b], [], [])
        for fd in ready:
            try:
                data = os.read(fd, 4096)
            except OSError:
                time.sleep(0.01)  # no opener on that side at the moment
                continue
            os.write(other[fd], data)


async def serve(args):
    server_master, server_slave, server_name = open_raw_terminal()
    line_master, line_slave, line_name = open_raw_terminal()
    threading.Thread(target=relay, args=(server_master, line_master), daemon=True).start()

    store = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [a % 3 == 0 for a in range(64)]),
        hr=SlowHoldingRegisters(args.late_address, args.late_delay_ms / 1000.0),
        zero_mode=True,
    )
    store.reportSlaveIdData = IDENTITY
    context = ModbusServerContext(slaves={SLAVE: store}, single=False)
    server = await StartAsyncSerialServer(
        context=context,
        framer=ModbusRtuFramer,
        port=server_name,
        baudrate=9600,
        ignore_missing_slaves=True,
        defer_start=True,
    )
    await server.start()
    if server.transport is None:
        print(f"FAILED pymodbus could not open {server_name}", flush=True)
        sys.exit(1)

    if os.path.lexists(args.link):
        os.unlink(args.link)
    os.symlink(line_name, args.link)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, stop.set)
    print(f"READY {args.link}", flush=True)
    await stop.wait()
    os.unlink(args.link)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--link", required=True)
    parser.add_argument("--late-address", type=int, default=-1)
    parser.add_argument("--late-delay-ms", type=int, default=0)
    asyncio.run(serve(parser.parse_args()))
    os._exit(0)  # the server and the relay end with the process, quietly


if __name__ == "__main__":
    main()
