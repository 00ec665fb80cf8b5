"""Checks that a PNG file is well-formed and not blank: prints its size and
the share of coloured pixels (clearly saturated: the plot's fragments and
chains, not its grey axes and text), fails below min_share.

    python3 pngcheck.py file.png min_share
"""
import struct
import sys
import zlib


def readpng(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG signature")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in chunk %r" % kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("unexpected PNG layout %r" % (header,))
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upleft = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        previous = line
    return width, height, channels, rows


def main():
    path, minshare = sys.argv[1], float(sys.argv[2])
    width, height, channels, rows = readpng(path)
    inked = 0
    for line in rows:
        for x in range(0, len(line), channels):
            alpha = line[x + 3] if channels == 4 else 255
            rgb = line[x:x + 3]
            if alpha > 128 and max(rgb) - min(rgb) > 60:
                inked += 1
    share = inked / float(width * height)
    print("%s: %dx%d, %.2f%% of the pixels coloured" % (path, width, height, 100 * share))
    if share < minshare:
        print("FAIL: the picture is blank (under %.2f%% coloured)" % (100 * minshare))
        sys.exit(1)


if __name__ == "__main__":
    main()
