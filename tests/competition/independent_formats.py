#!/usr/bin/env python3
"""A second, independent reader and writer of the competition files.

Written from docs/file-formats.md alone (standard library only: the ciphers
are implemented here), so that the station's files are checked against the
document rather than against the station's own code.

  independent_formats.py selftest
  independent_formats.py write-db OUT            writes a database, prints what it wrote (JSON)
  independent_formats.py read-db FILE            prints everything read (JSON)
  independent_formats.py write-league OUT        writes a league, prints what it wrote (JSON)
  independent_formats.py read-league FILE        prints everything read (JSON)

Options before the command: --db-key K, --league-key K, --suffix S (else the
built-in values of the document).
"""

import base64
import hashlib
import json
import struct
import sys
import xml.etree.ElementTree as ET

DB_KEY = "3F9A7C21E05B4D86"
LEAGUE_KEY = "5A1C9E37D04B86F2A7E13C59B08D4F61"
SUFFIX = "VrnbLeague1"

# ---------------------------------------------------------------- AES-128


def _xtime(a):
    a <<= 1
    return (a ^ 0x11B) & 0xFF if a & 0x100 else a


def _gmul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a = _xtime(a)
        b >>= 1
    return r


def _make_sbox():
    inv = [0] * 256
    for a in range(1, 256):
        for b in range(1, 256):
            if _gmul(a, b) == 1:
                inv[a] = b
                break
    sbox = []
    for a in range(256):
        x = inv[a]
        s = x
        for k in range(1, 5):
            s ^= ((x << k) | (x >> (8 - k))) & 0xFF
        sbox.append(s ^ 0x63)
    return sbox


SBOX = _make_sbox()
INV_SBOX = [0] * 256
for _i, _v in enumerate(SBOX):
    INV_SBOX[_v] = _i


def _expand(key):
    w = [list(key[i:i + 4]) for i in range(0, 16, 4)]
    rcon = 1
    for i in range(4, 44):
        t = list(w[i - 1])
        if i % 4 == 0:
            t = t[1:] + t[:1]
            t = [SBOX[b] for b in t]
            t[0] ^= rcon
            rcon = _xtime(rcon)
        w.append([a ^ b for a, b in zip(w[i - 4], t)])
    return [sum(w[4 * r:4 * r + 4], []) for r in range(11)]


def _add(s, k):
    return [a ^ b for a, b in zip(s, k)]


def _shift(s, inverse=False):
    out = [0] * 16
    for c in range(4):
        for r in range(4):
            src = (c + r) % 4 if not inverse else (c - r) % 4
            out[4 * c + r] = s[4 * src + r]
    return out


def _mix(s, inverse=False):
    m = [14, 11, 13, 9] if inverse else [2, 3, 1, 1]
    out = []
    for c in range(4):
        col = s[4 * c:4 * c + 4]
        for r in range(4):
            v = 0
            for k in range(4):
                v ^= _gmul(col[k], m[(k - r) % 4])
            out.append(v)
    return out


def aes_encrypt_block(rk, block):
    s = _add(list(block), rk[0])
    for rnd in range(1, 10):
        s = _add(_mix(_shift([SBOX[b] for b in s])), rk[rnd])
    s = _add(_shift([SBOX[b] for b in s]), rk[10])
    return bytes(s)


def aes_decrypt_block(rk, block):
    s = _add(list(block), rk[10])
    for rnd in range(9, 0, -1):
        s = [INV_SBOX[b] for b in _shift(s, True)]
        s = _mix(_add(s, rk[rnd]), True)
    s = _add([INV_SBOX[b] for b in _shift(s, True)], rk[0])
    return bytes(s)


def aes_ecb(key, data, decrypt=False):
    rk = _expand(key)
    f = aes_decrypt_block if decrypt else aes_encrypt_block
    return b"".join(f(rk, data[i:i + 16]) for i in range(0, len(data), 16))

# ---------------------------------------------------------------- IDEA


def _mul(a, b):
    a = a or 0x10000
    b = b or 0x10000
    return (a * b % 0x10001) & 0xFFFF


def _inv(a):
    if a <= 1:
        return a
    return pow(a, 0x10001 - 2, 0x10001) & 0xFFFF


def idea_encrypt_keys(key):
    k = int.from_bytes(key, "big")
    z = []
    while len(z) < 52:
        for i in range(8):
            z.append((k >> (112 - 16 * i)) & 0xFFFF)
        k = ((k << 25) | (k >> 103)) & ((1 << 128) - 1)
    return z[:52]


def idea_decrypt_keys(z):
    d = [0] * 52
    d[0], d[1], d[2], d[3] = _inv(z[48]), -z[49] & 0xFFFF, -z[50] & 0xFFFF, _inv(z[51])
    for r in range(1, 8):
        e = 6 * (8 - r)
        d[6 * r - 2], d[6 * r - 1] = z[e + 4], z[e + 5]
        d[6 * r], d[6 * r + 1], d[6 * r + 2], d[6 * r + 3] = _inv(z[e]), -z[e + 2] & 0xFFFF, -z[e + 1] & 0xFFFF, _inv(z[e + 3])
    d[46], d[47] = z[4], z[5]
    d[48], d[49], d[50], d[51] = _inv(z[0]), -z[1] & 0xFFFF, -z[2] & 0xFFFF, _inv(z[3])
    return d


def idea_block(z, block):
    x1, x2, x3, x4 = struct.unpack(">4H", block)
    for r in range(8):
        k = z[6 * r:6 * r + 6]
        a = _mul(x1, k[0])
        b = (x2 + k[1]) & 0xFFFF
        c = (x3 + k[2]) & 0xFFFF
        d = _mul(x4, k[3])
        e = _mul(a ^ c, k[4])
        f = _mul(((b ^ d) + e) & 0xFFFF, k[5])
        e = (e + f) & 0xFFFF
        x1, x2, x3, x4 = a ^ f, c ^ f, b ^ e, d ^ e
    return struct.pack(">4H", _mul(x1, z[48]), (x3 + z[49]) & 0xFFFF, (x2 + z[50]) & 0xFFFF, _mul(x4, z[51]))


def league_key(passphrase):
    return hashlib.sha1(passphrase.encode("utf-16-le")).digest()[:16]


def league_cipher(data, key, decrypt=False):
    ek = idea_encrypt_keys(key)
    dk = idea_decrypt_keys(ek)
    prev = idea_block(ek, bytes(8))
    out = bytearray()
    whole = len(data) // 8 * 8
    for i in range(0, whole, 8):
        blk = data[i:i + 8]
        if decrypt:
            out += bytes(a ^ b for a, b in zip(idea_block(dk, blk), prev))
            prev = blk
        else:
            c = idea_block(ek, bytes(a ^ b for a, b in zip(blk, prev)))
            out += c
            prev = c
    if whole < len(data):
        pad = idea_block(ek, prev)
        out += bytes(a ^ b for a, b in zip(data[whole:], pad))
    return bytes(out)

# ---------------------------------------------------------------- helpers


def md5_utf16(text):
    return hashlib.md5(text.encode("utf-16-le")).hexdigest().upper()


def json_to_attr(value):
    t = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    return t.replace("|", "\\u007c").replace('"', "|")


def attr_to_json(text):
    text = text.strip()
    if not text:
        return None
    return json.loads(text.replace("|", '"'))


def xml_attr(v):
    v = v.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
    return v.replace("\t", "&#9;").replace("\n", "&#10;").replace("\r", "&#13;")


def to_float(t):
    t = t.strip().upper()
    if t == "NAN":
        return "NAN"
    if t in ("INF", "+INF"):
        return "INF"
    if t == "-INF":
        return "-INF"
    return float(t.replace(",", "."))


def to_bool(t, default):
    t = t.strip()
    return True if t == "1" else False if t == "0" else default

# ---------------------------------------------------------------- event database


def seal_db(plain, key):
    padded = plain + bytes(-len(plain) % 16)
    return struct.pack("<I", len(plain)) + aes_ecb(key.encode("ascii"), padded)


def open_db(data, key):
    if len(data) < 4 or (len(data) - 4) % 16:
        raise ValueError("bad envelope")
    n = struct.unpack("<I", data[:4])[0]
    if n > len(data) - 4:
        raise ValueError("bad length")
    return aes_ecb(key.encode("ascii"), data[4:], decrypt=True)[:n]


SAMPLE_EVENTS = [
    {
        "GUID": "{6F1D2A3B-0C4E-4F50-8A61-7B2C3D4E5F60}", "date": 45000.5, "caption": "Кубок «Север»",
        "mode": "Лига звука", "league_md5": "0123456789ABCDEF0123456789ABCDEF", "locked": True,
        "referee": "Иван Петров", "third_comp": True,
        "members": [
            {
                "GUID": "{A0000000-0000-0000-0000-000000000001}", "caption": "Пётр ★ Сидоров", "MemberOrder": "12",
                "class": "SPL Street", "CarNumber": "А 123 ВС", "measuring": 1, "number": 1,
                "speakers": {"Count1": 0, "Count2": 1, "Count3": 0, "Count4": 2, "Count5": 0, "Count6": 0,
                             "ConeArea": 0, "ConeAreaCalcType": 1},
                "standings": [{"Position": 3, "IsWinner": True}, {"Position": 1, "IsWinner": False}],
                "eliminations": [{"yPosition": 2, "levPosition": 4, "IsWinnerElim": True}],
                "measures": [
                    {"GUID": "{B0000000-0000-0000-0000-000000000001}", "Number": 1, "ResultPower": 141.25,
                     "ResultFrequency": 45.5, "ResultFinal": 0, "ResultMeasureTime": 30, "StandingLevel": 0,
                     "Edizm": "dB", "ResultPWRdata": {"PWR_Volt": 12.5, "PWR_Amper": 80.25, "PWR_VA": 1003.125},
                     "CommonAttr": ["RealSPL: SPL1=141.25dB Freq1=45.50Hz"],
                     "AdditionData": None, "ResultSQLdata": {"SQL_LongAvg": 98.5},
                     "ResultSPLdata": {"SPL_Wind": 120.0, "note": "a|b \"q\""},
                     "DatetimeOfMeasure": 45000.6, "Manual": False, "Arbitr": True, "Fictive": False,
                     "CanDeleted": True, "RefereComment": "повтор <разрешён> & \"ок\"",
                     "log": ["[01.01.23 10:00:00 000] start", "результат"]},
                    {"GUID": "{B0000000-0000-0000-0000-000000000002}", "Number": 2, "ResultPower": 2500.0,
                     "ResultFrequency": 0.0, "ResultFinal": 1, "ResultMeasureTime": 7, "StandingLevel": -1,
                     "Edizm": "W", "ResultPWRdata": None, "CommonAttr": None,
                     "AdditionData": {"Channels": 1, "Mode1": 2, "dc-w1": 2500.0, "dc-v1": 14.2, "dc-a1": 176.1},
                     "ResultSQLdata": None, "ResultSPLdata": None, "DatetimeOfMeasure": 45000.61,
                     "Manual": True, "Arbitr": False, "Fictive": True, "CanDeleted": False, "RefereComment": "",
                     "log": []},
                ],
            },
            {
                "GUID": "{A0000000-0000-0000-0000-000000000002}", "caption": "Anna Müller", "MemberOrder": "",
                "class": "SPL Street", "CarNumber": "", "measuring": 0, "number": 2,
                "speakers": None, "standings": [], "eliminations": [], "measures": [],
            },
        ],
    },
    {
        "GUID": "{6F1D2A3B-0C4E-4F50-8A61-7B2C3D4E5F61}", "date": 45001.25, "caption": "Open Day",
        "mode": "Лига звука", "league_md5": "", "locked": False, "referee": "", "third_comp": False,
        "members": [],
    },
]

EVENT_ATTRS = [("GUID", "text"), ("date", "float"), ("caption", "text"), ("mode", "text"), ("league_md5", "text"),
               ("locked", "bool"), ("referee", "text"), ("third_comp", "bool")]
MEMBER_ATTRS = [("GUID", "text"), ("caption", "text"), ("MemberOrder", "text"), ("class", "text"),
                ("CarNumber", "text"), ("measuring", "int"), ("number", "int")]
SPEAKER_ATTRS = [("Count%d" % i, "int") for i in range(1, 7)] + [("ConeArea", "int"), ("ConeAreaCalcType", "int")]
MEASURE_ATTRS = [("GUID", "text"), ("Number", "int"), ("ResultPower", "float"), ("ResultFrequency", "float"),
                 ("ResultFinal", "int"), ("ResultMeasureTime", "int"), ("StandingLevel", "int"), ("Edizm", "text"),
                 ("ResultPWRdata", "json"), ("CommonAttr", "json"), ("AdditionData", "json"),
                 ("ResultSQLdata", "json"), ("ResultSPLdata", "json"), ("DatetimeOfMeasure", "float"),
                 ("Manual", "bool"), ("Arbitr", "bool"), ("Fictive", "bool"), ("CanDeleted", "bool"),
                 ("RefereComment", "text")]


def _attr_text(value, kind):
    if kind == "bool":
        return "1" if value else "0"
    if kind == "json":
        return json_to_attr(value)
    if kind == "float":
        return repr(float(value))
    return str(value)


def _attrs(obj, fields):
    parts = []
    for name, kind in fields:
        if kind == "json" and obj.get(name) is None:
            continue
        parts.append('%s="%s"' % (name, xml_attr(_attr_text(obj[name], kind))))
    return " ".join(parts)


def write_db(events, path, key):
    lines = ['<?xml version="1.0" encoding="windows-1251"?>', "<EventElements>"]
    for e in events:
        lines.append("  <EventElement %s>" % _attrs(e, EVENT_ATTRS))
        for m in e["members"]:
            lines.append("    <MemberElement %s>" % _attrs(m, MEMBER_ATTRS))
            if m["speakers"] is not None:
                lines.append("      <SpeakersElement %s/>" % _attrs(m["speakers"], SPEAKER_ATTRS))
            for s in m["standings"]:
                lines.append("      <StandingElement %s/>" % _attrs(s, [("Position", "int"), ("IsWinner", "bool")]))
            for s in m["eliminations"]:
                lines.append("      <EliminationElement %s/>" % _attrs(
                    s, [("yPosition", "int"), ("levPosition", "int"), ("IsWinnerElim", "bool")]))
            for ms in m["measures"]:
                if ms["log"]:
                    lines.append("      <MeasureElement %s>" % _attrs(ms, MEASURE_ATTRS))
                    for line in ms["log"]:
                        lines.append('        <LogStringElement value="%s"/>' % xml_attr(line))
                    lines.append("      </MeasureElement>")
                else:
                    lines.append("      <MeasureElement %s/>" % _attrs(ms, MEASURE_ATTRS))
            lines.append("    </MemberElement>")
        lines.append("  </EventElement>")
    lines.append("</EventElements>")
    plain = "\n".join(lines).encode("cp1251", errors="xmlcharrefreplace")
    with open(path, "wb") as f:
        f.write(seal_db(plain, key))


def _read_attrs(el, fields):
    out = {}
    for name, kind in fields:
        v = el.get(name)
        if v is None:
            out[name] = None
        elif kind == "text":
            out[name] = v.strip()
        elif kind == "int":
            out[name] = int(v.strip())
        elif kind == "float":
            out[name] = to_float(v)
        elif kind == "bool":
            out[name] = to_bool(v, None)
        elif kind == "json":
            out[name] = attr_to_json(v)
    return out


def read_db(path, key):
    with open(path, "rb") as f:
        plain = open_db(f.read(), key)
    root = ET.fromstring(plain)
    assert root.tag == "EventElements", root.tag
    events = []
    for ee in root.findall("EventElement"):
        e = _read_attrs(ee, EVENT_ATTRS)
        e["members"] = []
        for me in ee.findall("MemberElement"):
            m = _read_attrs(me, MEMBER_ATTRS)
            sp = me.find("SpeakersElement")
            m["speakers"] = _read_attrs(sp, SPEAKER_ATTRS) if sp is not None else None
            m["standings"] = [_read_attrs(s, [("Position", "int"), ("IsWinner", "bool")]) for s in me.findall("StandingElement")]
            m["eliminations"] = [_read_attrs(s, [("yPosition", "int"), ("levPosition", "int"), ("IsWinnerElim", "bool")])
                                 for s in me.findall("EliminationElement")]
            m["measures"] = []
            for xe in me.findall("MeasureElement"):
                ms = _read_attrs(xe, MEASURE_ATTRS)
                ms["log"] = [l.get("value", "").strip() for l in xe.findall("LogStringElement")]
                m["measures"].append(ms)
            # the order of the children as written
            m["childOrder"] = [c.tag for c in me]
            e["members"].append(m)
        events.append(e)
    return {"declaration": plain.split(b"?>")[0].decode("ascii") + "?>", "events": events}

# ---------------------------------------------------------------- leagues


def bmp96(seed):
    w = h = 96
    header = b"BM" + struct.pack("<IHHI", 14 + 40 + w * h * 4, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, w * h * 4, 2835, 2835, 0, 0)
    px = bytearray()
    for y in range(h):
        for x in range(w):
            px += bytes(((x * 3 + seed) & 0xFF, (y * 5) & 0xFF, (x ^ y) & 0xFF, 0xFF))
    return header + info + bytes(px)


SAMPLE_LEAGUE = {
    "league-caption": "Лига «Звук» 2024",
    "league-referee": "Сергей",
    "contacts": "Тел. +7 900 000-00-00\r\nemail: league@example.org\r\nг. Казань",
    "password": "секрет 1",
    "classes": [
        {"class-caption": "SPL Street ≤ 2 кВт", "class-mode": 2, "class-hybrid-mode": 1,
         "class-params": {"measure-period": 30, "device-list": ["Orma U1", "Tamsel"], "decimals": 1,
                          "qualifying-class": 0, "frequency-limit-value": 60, "peak-detection": 1,
                          "allow-two-channels": 1, "power-limit": 2000, "power-limit-min": -1,
                          "class-target-coeff": "0.5", "avg-avail-amplitudes": {"min-freq": 0, "max-freq": 199.99}},
         "class-guid": "{C0000000-0000-0000-0000-000000000001}"},
        {"class-caption": "RTA points", "class-mode": 3, "class-hybrid-mode": 0,
         "class-params": {"sql-spectrum-mode": 2, "rta-show-points": {
             "rta-spectrum-mode": 2, "mode": "INTEGRAL_AVERAGE", "min-freq": 20, "max-freq": 20000,
             "rta-ejections-array": [{"rta-ejection": 6, "rta-substraction": 3, "rta-mode-index": 8, "rta-order": 1}]},
             "device-list": ["Orma U2 (Pro)"]},
         "class-guid": "{C0000000-0000-0000-0000-000000000002}"},
        {"class-caption": "Без гибрида", "class-mode": 13,
         "class-params": {"wind-coefficient": "3"},
         "class-guid": "{C0000000-0000-0000-0000-000000000003}"},
    ],
}


def write_league(path, key, suffix, with_logo=True):
    doc = {"league-caption": SAMPLE_LEAGUE["league-caption"],
           "league-password": md5_utf16(SAMPLE_LEAGUE["password"].strip() + suffix),
           "league-referee": SAMPLE_LEAGUE["league-referee"],
           "league-contacts": base64.b64encode(SAMPLE_LEAGUE["contacts"].encode("cp1251")).decode("ascii"),
           "league-classes": []}
    for i, c in enumerate(SAMPLE_LEAGUE["classes"]):
        obj = dict(c)
        obj["class-order"] = i
        doc["league-classes"].append(obj)
    if with_logo:
        doc["league-logo"] = base64.b64encode(bmp96(7)).decode("ascii")
    text = json.dumps(doc, ensure_ascii=True, indent=4)
    signed = text + "MD5:" + md5_utf16(text + suffix)
    with open(path, "wb") as f:
        f.write(league_cipher(signed.encode("cp1251"), league_key(key)))
    return doc, text


def read_league(path, key, suffix):
    with open(path, "rb") as f:
        plain = league_cipher(f.read(), league_key(key), decrypt=True).decode("cp1251")
    sig = plain[-36:]
    body = plain[:-36]
    if not sig.upper().startswith("MD5:"):
        raise ValueError("no signature")
    digest = md5_utf16(body + suffix)
    if sig.upper() != "MD5:" + digest:
        raise ValueError("wrong signature")
    doc = json.loads(body)
    out = {"md5": digest, "ascii": all(ord(ch) < 128 for ch in plain), "document": doc}
    if "league-contacts" in doc:
        out["contactsText"] = base64.b64decode(doc["league-contacts"]).decode("cp1251")
    if "league-logo" in doc:
        bmp = base64.b64decode(doc["league-logo"])
        off = struct.unpack("<I", bmp[10:14])[0]
        size, w, h, planes, bpp, comp = struct.unpack("<IiiHHI", bmp[14:34])
        out["logo"] = {"magic": bmp[:2].decode("ascii"), "width": w, "height": h, "bpp": bpp,
                       "compression": comp, "bytes": len(bmp), "pixelOffset": off,
                       "firstPixel": list(bmp[off:off + 4])}
    return out

# ---------------------------------------------------------------- main


def selftest():
    # FIPS-197 appendix C.1
    k = bytes(range(16))
    ct = aes_ecb(k, bytes.fromhex("00112233445566778899aabbccddeeff"))
    assert ct.hex() == "69c4e0d86a7b0430d8cdb78070b4c55a", ct.hex()
    assert aes_ecb(k, ct, decrypt=True).hex() == "00112233445566778899aabbccddeeff"
    # IDEA: the published test vector
    key = bytes.fromhex("00010002000300040005000600070008")
    ek = idea_encrypt_keys(key)
    c = idea_block(ek, bytes.fromhex("0000000100020003"))
    assert c.hex() == "11fbed2b01986de5", c.hex()
    assert idea_block(idea_decrypt_keys(ek), c).hex() == "0000000100020003"
    for n in (0, 3, 8, 13, 64):
        data = bytes(range(n))
        assert league_cipher(league_cipher(data, key), key, decrypt=True) == data
    print("ok")


def main(argv):
    global DB_KEY, LEAGUE_KEY, SUFFIX
    args = list(argv)
    while args and args[0].startswith("--"):
        opt, val = args[0], args[1]
        args = args[2:]
        if opt == "--db-key":
            DB_KEY = val
        elif opt == "--league-key":
            LEAGUE_KEY = val
        elif opt == "--suffix":
            SUFFIX = val
    cmd = args[0] if args else ""
    if cmd == "selftest":
        selftest()
    elif cmd == "write-db":
        write_db(SAMPLE_EVENTS, args[1], DB_KEY)
        print(json.dumps({"events": SAMPLE_EVENTS}, ensure_ascii=False))
    elif cmd == "read-db":
        print(json.dumps(read_db(args[1], DB_KEY), ensure_ascii=False))
    elif cmd == "write-league":
        doc, _ = write_league(args[1], LEAGUE_KEY, SUFFIX)
        print(json.dumps({"document": doc, "contactsText": SAMPLE_LEAGUE["contacts"],
                          "password": SAMPLE_LEAGUE["password"], "logo": base64.b64encode(bmp96(7)).decode("ascii")},
                         ensure_ascii=False))
    elif cmd == "read-league":
        print(json.dumps(read_league(args[1], LEAGUE_KEY, SUFFIX), ensure_ascii=False))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
