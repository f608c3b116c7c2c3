#!/usr/bin/env python3
"""Draws the application emblem and writes the icon files under icons/.

The emblem: a teal ring, open at the upper right like a sync arrow, around a
warm amber show light, on a transparent ground. Run it again after changing
the drawing; the outputs are committed.
"""
import math
import pathlib
import struct
import zlib

ICONS = pathlib.Path(__file__).resolve().parent.parent / "icons"
SUPERSAMPLE = 4


def coverage(x, y, size):
    """RGBA of the emblem at (x, y) in a square of `size` pixels, by supersampling."""
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SUPERSAMPLE):
        for sx in range(SUPERSAMPLE):
            u = (x + (sx + 0.5) / SUPERSAMPLE) / size * 2 - 1
            v = (y + (sy + 0.5) / SUPERSAMPLE) / size * 2 - 1
            colour = sample(u, v)
            if colour:
                for i in range(3):
                    acc[i] += colour[i] * colour[3]
                acc[3] += colour[3]
    n = SUPERSAMPLE * SUPERSAMPLE
    alpha = acc[3] / n
    if alpha == 0:
        return (0, 0, 0, 0)
    return tuple(round(acc[i] / acc[3]) for i in range(3)) + (round(alpha * 255),)


def sample(u, v):
    r = math.hypot(u, v)
    angle = math.degrees(math.atan2(-v, u)) % 360
    # Ring, open between 20 and 70 degrees, with an arrow head at 70 degrees.
    if 0.62 <= r <= 0.92 and not (20 <= angle <= 70):
        return (32, 201, 176, 1.0)
    head = (math.cos(math.radians(70)) * 0.77, -math.sin(math.radians(70)) * 0.77)
    du, dv = u - head[0], v - head[1]
    # Triangle pointing clockwise (towards smaller angles).
    tangent = (math.sin(math.radians(70)), math.cos(math.radians(70)))
    normal = (-tangent[1], tangent[0])
    along = du * tangent[0] + dv * tangent[1]
    across = du * normal[0] + dv * normal[1]
    if 0 <= along <= 0.34 and abs(across) <= (0.34 - along) * 0.85:
        return (32, 201, 176, 1.0)
    if r <= 0.36:
        return (255, 183, 77, 1.0)
    return None


def pixels(size):
    return bytes(b for y in range(size) for x in range(size) for b in coverage(x, y, size))


def png(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        data += blob
    return header + entries + data


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(blob) + 8) + blob for kind, blob in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    ICONS.mkdir(exist_ok=True)
    drawn = {size: pixels(size) for size in (32, 128, 256)}
    pngs = {size: png(size, rgba) for size, rgba in drawn.items()}
    (ICONS / "32x32.rgba").write_bytes(drawn[32])
    (ICONS / "32x32.png").write_bytes(pngs[32])
    (ICONS / "128x128.png").write_bytes(pngs[128])
    (ICONS / "128x128@2x.png").write_bytes(pngs[256])
    (ICONS / "icon.ico").write_bytes(ico([(32, pngs[32]), (128, pngs[128]), (256, pngs[256])]))
    (ICONS / "icon.icns").write_bytes(icns([(b"ic07", pngs[128]), (b"ic08", pngs[256])]))


if __name__ == "__main__":
    main()
