"""A list line as the converter writes it without varloom.def, for the
cross-checks that compute lists from an independent reader."""

# The type codes without varloom.def: 0 for sizes other than these.
DEFAULT_CODES = {1: 0, 2: 2, 4: 6}


def list_line(address, name, size, code=None):
    """The line of a variable: its name shown up to its first byte below 20
    or above 7F hex, and |code|, or without one the type code of its
    size."""
    shown = bytearray()
    for b in name:
        if b < 0x20 or b > 0x7F:
            break
        shown.append(b)
    if code is None:
        code = DEFAULT_CODES.get(size, 0)
    return b"%08x,%s(%d),0\r\n" % (address, bytes(shown), code)
