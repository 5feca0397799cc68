#!/usr/bin/env python3
"""Draws keelhold.ico (16, 32 and 48 pixels, 32-bit with alpha): a navy shield with a pale
yellow check mark. Run it from this folder to remake the committed icon byte for byte."""
import struct


def inside_shield(x, y):
    # Unit square coordinates; a shield: straight top, sides, then a point at the bottom.
    if y < 0.08 or y > 0.95:
        return False
    if y < 0.55:
        return 0.12 <= x <= 0.88
    half = 0.38 * (0.95 - y) / 0.40
    return abs(x - 0.5) <= half


def near_segment(px, py, ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return (px - cx) ** 2 + (py - cy) ** 2 <= width * width


def pixel(x, y):
    if not inside_shield(x, y):
        return None
    w = 0.075
    if near_segment(x, y, 0.28, 0.50, 0.45, 0.68, w) or near_segment(x, y, 0.45, 0.68, 0.74, 0.30, w):
        return (255, 255, 128)
    edge = not inside_shield(x - 0.05, y) or not inside_shield(x + 0.05, y) or \
        not inside_shield(x, y - 0.05) or not inside_shield(x, y + 0.05)
    return (40, 60, 170) if edge else (0, 0, 128)


def image(size, samples=4):
    rows = []
    for row in range(size):
        line = []
        for col in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = pixel((col + (sx + 0.5) / samples) / size, (row + (sy + 0.5) / samples) / size)
                    if c:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                line.append((0, 0, 0, 0))
            else:
                line.append((acc[0] // n, acc[1] // n, acc[2] // n, 255 * n // (samples * samples)))
        rows.append(line)
    # BMP rows run bottom-up, pixels as BGRA; then the AND mask (all zero: alpha decides).
    data = bytearray()
    for line in reversed(rows):
        for r, g, b, a in line:
            data += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    data += bytes(mask_row * size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(data), 0, 0, 0, 0)
    return header + data


def main():
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    out = bytearray(struct.pack('<HHH', 0, 1, len(sizes)))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    for img in images:
        out += img
    with open('keelhold.ico', 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
