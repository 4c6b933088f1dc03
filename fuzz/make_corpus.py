#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

A seed of the card targets is one read in their input format: little-endian int32
statuses (Open, PreRead, Read, Close) or the int32 kind, then one getter
answer per getter call in call order: int32 status, uint16 length, the bytes.
The people and places are made up. A seed of the service's target is one
request (seeds_serve_request says how). A seed of the photo parser's target is
a whole file: the bitmap forms the tests load and refuse, and other image
formats' headers named like the photo.
"""

import pathlib
import struct
import zlib

CONNECTED = 62171
RESIDENT, FINGERPRINT, FOREIGN, PERMIT = 62171, 62172, 62173, 62174

# Getter calls of a read, in call order, with the width of each buffer.
COMMON = [("GetCardType", 250), ("GetBmpPath", 250)]
STEPS = {
    "resident": [(n, 250) for n in (
        "GetName", "GetSex", "GetFolk", "GetSexGB", "GetFolkGB", "GetBirth", "GetAddr",
        "GetIDNum", "GetDep", "GetBegin", "GetEnd", "GetNewAddr")],
    "foreign": [(n, 250) for n in (
        "FID_GetEnName", "FID_GetChName", "FID_GetNationality", "FID_GetChNationality",
        "FID_GetSex", "FID_GetSexGB", "FID_GetBirth", "FID_GetIDNum", "FID_GetDep",
        "FID_GetBegin", "FID_GetEnd")]
    + [("FID_GetVersion", 32), ("FID_GetAuthDep", 256)]
    + [(n, 250) for n in ("FID_GetOldVerRele", "FID_GetIDNumOld")],
    "permit": [(n, 250) for n in (
        "GID_GetName", "GID_GetSex", "GID_GetSexGB", "GID_GetBirth", "GID_GetAddr",
        "GID_GetIDNum", "GID_GetDep", "GID_GetBegin", "GID_GetEnd", "GID_GetPassPortId",
        "GID_SignCount")],
}
FAMILY = {RESIDENT: "resident", FINGERPRINT: "resident", FOREIGN: "foreign", PERMIT: "permit"}
SEED_NAMES = {RESIDENT: "resident", FINGERPRINT: "fingerprint", FOREIGN: "foreign",
              PERMIT: "permit"}

CARDS = {
    RESIDENT: {
        "GetCardType": " ", "GetBmpPath": "zp.bmp", "GetName": "张伟", "GetSex": "男",
        "GetFolk": "汉", "GetSexGB": "1", "GetFolkGB": "01", "GetBirth": "19900307",
        "GetAddr": "北京市海淀区中关村南大街5号院3号楼201室", "GetIDNum": "110108199003071234",
        "GetDep": "北京市公安局海淀分局", "GetBegin": "20150612", "GetEnd": "20350612",
        "GetNewAddr": "",
    },
    FINGERPRINT: {
        "GetCardType": " ", "GetBmpPath": "zp.bmp", "GetName": "李娜", "GetSex": "女",
        "GetFolk": "回", "GetSexGB": "2", "GetFolkGB": "03", "GetBirth": "19621125",
        "GetAddr": "广东省广州市天河区体育西路18号", "GetIDNum": "440106196211252528",
        "GetDep": "广州市公安局天河分局", "GetBegin": "20100409", "GetEnd": "长期",
        "GetNewAddr": "广东省广州市越秀区东风中路6号",
    },
    FOREIGN: {
        "GetCardType": "I", "GetBmpPath": "zp.bmp", "FID_GetEnName": "SCHMIDT, ANNA MARIA",
        "FID_GetChName": "施密特·安娜", "FID_GetNationality": "DEU",
        "FID_GetChNationality": "德国", "FID_GetSex": "女", "FID_GetSexGB": "2",
        "FID_GetBirth": "19850214", "FID_GetIDNum": "932156198502140026",
        "FID_GetDep": "国家移民管理局", "FID_GetBegin": "20230901", "FID_GetEnd": "20330901",
        "FID_GetVersion": "01", "FID_GetAuthDep": "1100", "FID_GetOldVerRele": "",
        "FID_GetIDNumOld": "DEU110085021401",
    },
    PERMIT: {
        "GetCardType": "J", "GetBmpPath": "zp.bmp", "GID_GetName": "陈嘉欣", "GID_GetSex": "女",
        "GID_GetSexGB": "2", "GID_GetBirth": "19980710",
        "GID_GetAddr": "广东省深圳市福田区福华三路88号", "GID_GetIDNum": "810000199807104521",
        "GID_GetDep": "深圳市公安局", "GID_GetBegin": "20190801", "GID_GetEnd": "20240801",
        "GID_GetPassPortId": "H12345678", "GID_SignCount": "02",
    },
}


def answer(status, data):
    return struct.pack("<iH", status, len(data)) + data


def calls(kind):
    return COMMON + STEPS[FAMILY[kind]]


def card_answers(kind):
    texts = CARDS[kind]
    return b"".join(answer(0, texts[name].encode("gbk")) for name, _ in calls(kind))


# Double-byte characters up to the last byte of every buffer (all widths are
# even), with no NUL: the last character has to go to make room for one.
FULL = "长期".encode("gbk") * 128


def full_answers(kind, status):
    return b"".join(answer(status, FULL[:width]) for _, width in calls(kind))


def commands(open_status, read_status):
    return struct.pack("<iiii", open_status, 0, read_status, 0)


def seeds_read_card():
    seeds = {SEED_NAMES[kind]: commands(CONNECTED, kind) + card_answers(kind) for kind in CARDS}
    seeds["no_device"] = commands(0, RESIDENT)
    seeds["no_card"] = commands(CONNECTED, 0)
    seeds["full_slots"] = commands(CONNECTED, FOREIGN) + full_answers(FOREIGN, -2147483648)
    return seeds


def seeds_card_texts():
    seeds = {SEED_NAMES[kind]: struct.pack("<i", kind) + card_answers(kind) for kind in CARDS}
    # Slots with no NUL at all, which ReadCard never leaves: the longest dump.
    seeds["unterminated_slots"] = struct.pack("<i", FOREIGN) + full_answers(FOREIGN, 2147483647)
    return seeds


def bitmap(width, height, bits, info_size=40, colours_used=0):
    """A whole bitmap file; a negative height puts the top row first."""
    rows = abs(height)
    stride = (width * bits + 31) // 32 * 4
    colours = (colours_used or 1 << bits) if bits <= 8 else 0
    offset = 14 + info_size + 4 * colours
    size = offset + stride * rows
    info = struct.pack("<IiiHHIIiiII", info_size, width, height, 1, bits, 0, stride * rows,
                       2835, 2835, colours_used, 0).ljust(info_size, b"\0")
    table = b"".join(struct.pack("<BBBB", i, 255 - i, i * 7 & 0xFF, 0) for i in range(colours))
    pixels = bytes((i * 37 + 11) & 0xFF for i in range(stride * rows))
    return struct.pack("<2sIHHI", b"BM", size, 0, 0, offset) + info + table + pixels


def seeds_photo_bitmap():
    seeds = {
        "24bit_3x2": bitmap(3, 2, 24),
        "24bit_5x3": bitmap(5, 3, 24),
        "24bit_top_down_1x3": bitmap(1, -3, 24),
        "32bit_top_down_5x3": bitmap(5, -3, 32),
        "8bit_palette_7x2": bitmap(7, -2, 8),
        "8bit_16_colours": bitmap(5, 3, 8, colours_used=16),
        "4bit_9x2": bitmap(9, 2, 4),
        "1bit_33x1": bitmap(33, 1, 1),
        "16bit_3x2": bitmap(3, 2, 16),
        "v5_header_8bit": bitmap(2, 2, 8, info_size=124),
        "text": b"Simulated reader: no picture here.\r\n",
    }
    seeds["cut"] = seeds["24bit_5x3"][:-1]
    huge = bytearray(bitmap(8, 1, 24))
    huge[18:26] = struct.pack("<ii", 40000, 40000)
    seeds["claims_40000x40000"] = bytes(huge)
    ihdr = struct.pack(">IIBBBBB", 20000, 20000, 8, 2, 0, 0, 0)
    seeds["png_20000x20000"] = (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + ihdr
                                + struct.pack(">I", zlib.crc32(b"IHDR" + ihdr)))
    return seeds


def seeds_serve_request():
    """Requests to the service: a fault byte (0 none, 1 malformed), the
    method, the target, header lines (h: Host, o: Origin, c: Lumvex-Client,
    p: the private-network request), an empty line, the body."""
    def request(fault, method, target, headers, body=b""):
        return bytes([fault]) + b"\n".join([method, target] + headers + [b""]) + b"\n" + body
    return {
        "read_wait": request(0, b"POST", b"/v1/read", [b"h:127.0.0.1:47300",
                             b"o:https://desk.example", b"c:page"], b'{"wait_seconds": 5}'),
        "preflight": request(0, b"OPTIONS", b"/v1/read", [b"h:localhost:47300",
                             b"o:https://desk.example", b"p:true"]),
        "status": request(0, b"GET", b"/v1/status", [b"h:[::1]:47300"]),
        "refused": request(0, b"POST", b"/v1/read", [b"h:evil.example:47300", b"o:null"]),
        "malformed": bytes([1]),
    }


def main():
    root = pathlib.Path(__file__).resolve().parent / "corpus"
    for target, seeds in (("read_card_fuzzer", seeds_read_card()),
                          ("card_texts_fuzzer", seeds_card_texts()),
                          ("photo_bitmap_fuzzer", seeds_photo_bitmap()),
                          ("serve_request_fuzzer", seeds_serve_request())):
        folder = root / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
