#!/usr/bin/python3
"""A Modbus RTU master built on pymodbus, an implementation independent of ours. Test-only.

    pymodbus_master.py --port PATH OPERATION...

Opens PATH at 9600 8N1, runs each operation against slave 1 in order and
prints one line for it: "<operation> ok [values]", "<operation> exception <code>"
or "<operation> error <text>" (no or no valid reply). If pymodbus cannot be
imported it prints "MISSING ..." and exits with status 3.

Operations (numbers in decimal, value lists comma-separated):
    read-holding:START:COUNT     0x03, prints the registers
    read-coils:START:COUNT       0x01, prints the coils as 0/1
    write-register:ADDRESS:VALUE 0x06
    write-registers:START:VALUES 0x10
    write-coil:ADDRESS:0|1       0x05
    broadcast-register:ADDRESS:VALUE  0x06 to slave 0, no reply awaited
    report-slave-id              0x11, prints the data bytes in hex
    read-input:START:COUNT       0x04
    diagnostic                   0x08, return query data
    mask-write:ADDRESS           0x16
    read-write:START:COUNT       0x17
    device-id                    0x2B / 0x0E, basic identity
"""
import argparse
import sys

try:
    from pymodbus.client import ModbusSerialClient
    from pymodbus.diag_message import ReturnQueryDataRequest
    from pymodbus.mei_message import ReadDeviceInformationRequest
    from pymodbus.other_message import ReportSlaveIdRequest
    from pymodbus.pdu import ExceptionResponse
    from pymodbus.transaction import ModbusRtuFramer
except ImportError as error:
    print(f"MISSING python3-pymodbus 3.x with pyserial is needed "
          f"(scripts/setup installs it): {error}", flush=True)
    sys.exit(3)

SLAVE = 1


def numbers(text):
    return [int(item) for item in text.split(",")]


def request(client, name, args):
    """Sends one operation; returns (response, how to print its values)."""
    if name == "read-holding":
        return client.read_holding_registers(args[0], args[1], slave=SLAVE), \
            lambda r: " ".join(str(v) for v in r.registers)
    if name == "read-coils":
        return client.read_coils(args[0], args[1], slave=SLAVE), \
            lambda r: " ".join("1" if bit else "0" for bit in r.bits[: args[1]])
    if name == "write-register":
        return client.write_register(args[0], args[1], slave=SLAVE), None
    if name == "write-registers":
        values = args[1] if isinstance(args[1], list) else [args[1]]
        return client.write_registers(args[0], values, slave=SLAVE), None
    if name == "write-coil":
        return client.write_coil(args[0], bool(args[1]), slave=SLAVE), None
    if name == "broadcast-register":  # pymodbus answers with a note, not a response
        client.write_register(args[0], args[1], slave=0)
        return None, None
    if name == "report-slave-id":
        return client.execute(ReportSlaveIdRequest(SLAVE)), lambda r: r.identifier.hex()
    if name == "read-input":
        return client.read_input_registers(args[0], args[1], slave=SLAVE), None
    if name == "diagnostic":
        return client.execute(ReturnQueryDataRequest(0x1234, unit=SLAVE)), None
    # pymodbus 3.0 takes the slave of these two as unit=
    if name == "mask-write":
        return client.mask_write_register(args[0], 0xFF00, 0x0012, unit=SLAVE), None
    if name == "read-write":
        return client.readwrite_registers(read_address=args[0], read_count=args[1],
                                          write_address=args[0], write_registers=[1],
                                          unit=SLAVE), None
    if name == "device-id":
        return client.execute(ReadDeviceInformationRequest(unit=SLAVE)), None
    raise ValueError(f"unknown operation {name}")


def run(client, operation):
    name, *rest = operation.split(":")
    args = [numbers(item) if "," in item else int(item) for item in rest]
    try:
        response, values = request(client, name, args)
    except Exception as error:  # pylint: disable=broad-except
        return f"{operation} error {type(error).__name__}: {error}"
    if name == "broadcast-register":
        return f"{operation} ok"
    if isinstance(response, ExceptionResponse):
        return f"{operation} exception {response.exception_code}"
    if getattr(response, "isError", lambda: True)():
        return f"{operation} error {response}"
    return f"{operation} ok {values(response)}" if values else f"{operation} ok"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", required=True)
    parser.add_argument("operations", nargs="+")
    args = parser.parse_args()
    # Generous: the machine running the tests may be loaded.
    client = ModbusSerialClient(port=args.port, framer=ModbusRtuFramer, baudrate=9600,
                                timeout=3, retries=0, broadcast_enable=True)
    if not client.connect():
        print(f"FAILED cannot open {args.port}", flush=True)
        return 1
    for operation in args.operations:
        print(run(client, operation), flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
