"""Byte-offset compressed CBF images of signed 32-bit pixels.

The file holds one data block with a header-contents item of miniCBF-style
"# key value" lines, then one MIME-headed binary section: the four marker
bytes, the pixels byte-offset compressed (each pixel stored as its
difference to the previous one, 0 before the first, modulo 2**32: a signed
byte for -127..127; the byte 0x80 and 16 bits little-endian for
-32767..32767; otherwise 0x80, the 16-bit escape 0x8000 and 32 bits
little-endian), the closing boundary. Text lines end in CR LF. The encoder
works on whole arrays (no loop over pixels).
"""

import numpy as np

MARK_BYTES = b"\x0c\x1a\x04\xd5"
BOUNDARY = "--CIF-BINARY-FORMAT-SECTION--"


def byte_offset(pixels):
    """Compressed bytes of `pixels` (signed 32-bit values, taken in C order)."""
    v = np.ascontiguousarray(pixels).ravel()
    if v.dtype != np.int32:
        if v.size and (v.min() < -2**31 or v.max() >= 2**31):
            raise ValueError("pixel values beyond 32 bits")
        v = v.astype(np.int32)
    # int32 arithmetic wraps: the differences modulo 2**32, as signed values.
    d = np.diff(v, prepend=np.int32(0))
    wide = np.flatnonzero((d < -127) | (d > 127))
    dw = d[wide]
    seven = (dw < -32767) | (dw > 32767)
    length = np.ones(d.size, dtype=np.int32)
    length[wide] += np.where(seven, 6, 2).astype(np.int32)
    end = np.cumsum(length, dtype=np.int64)
    start = end - length
    out = np.empty(int(end[-1]) if end.size else 0, dtype=np.uint8)
    out[start] = d.astype(np.uint8)           # the low byte (the whole code when short)
    s = start[wide]
    le = dw.astype("<i4").view(np.uint8).reshape(-1, 4)
    out[s] = 0x80
    out[s + 1] = np.where(seven, 0x00, le[:, 0])
    out[s + 2] = np.where(seven, 0x80, le[:, 1])
    s7 = s[seven]
    for k in range(4):
        out[s7 + 3 + k] = le[seven, k]
    return out.tobytes()


def cbf_bytes(pixels, name, header_lines):
    """The whole file for a 2-D array `pixels` (rows = slow direction)."""
    ny, nx = pixels.shape
    data = byte_offset(pixels)
    lines = [
        "###CBF: VERSION 1.5, simulated still image",
        "",
        "data_" + name,
        "",
        '_array_data.header_convention "SIM_1.0"',
        "_array_data.header_contents",
        ";",
        *header_lines,
        ";",
        "",
        "_array_data.data",
        ";",
        BOUNDARY,
        "Content-Type: application/octet-stream;",
        '     conversions="x-CBF_BYTE_OFFSET"',
        "Content-Transfer-Encoding: BINARY",
        "X-Binary-Size: %d" % len(data),
        "X-Binary-ID: 1",
        'X-Binary-Element-Type: "signed 32-bit integer"',
        "X-Binary-Element-Byte-Order: LITTLE_ENDIAN",
        "X-Binary-Number-of-Elements: %d" % (nx * ny),
        "X-Binary-Size-Fastest-Dimension: %d" % nx,
        "X-Binary-Size-Second-Dimension: %d" % ny,
        "",
    ]
    head = "".join(line + "\r\n" for line in lines).encode("ascii")
    tail = ("\r\n" + BOUNDARY + "--\r\n;\r\n").encode("ascii")
    return head + MARK_BYTES + data + tail


def write_cbf(path, pixels, name, header_lines):
    with open(path, "wb") as f:
        f.write(cbf_bytes(pixels, name, header_lines))
