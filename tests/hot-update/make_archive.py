"""Writes the zip archives of the hot-update tests with the tools others use:
Python's zipfile and Info-ZIP's zip.

    make_archive.py KIND OUTPUT [COUNT]

KIND: empty (a valid archive of no entries: its end record alone),
many (COUNT small files, a ZIP64 end record past 65 535 of them),
python-zip64 (deflated files whose local headers carry ZIP64 sizes),
infozip64 (zip -fz: the directory's sizes are 0xFFFFFFFF, the real ones in
the ZIP64 extra field), infozip64-stored (the same, stored), and three
changes of infozip64-stored: huge (its ZIP64 field says 2^50 bytes),
bad-crc (one byte of its data changed), no-zip64-field (the field's id
changed, so the real sizes are missing).
"""
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

TEXTS = {"res/a.txt": b"This small file is in ZIP64 format.\n",
         "res/deep/b.txt": b"beta " * 300}


def write_infozip64(output, stored):
    with tempfile.TemporaryDirectory() as source:
        for name, data in TEXTS.items():
            os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
            with open(os.path.join(source, name), "wb") as f:
                f.write(data)
        options = ["-0"] if stored else []
        subprocess.run(["zip", "-q", "-fz", "-X", "-D"] + options + ["-r", os.path.abspath(output), "res"],
                       cwd=source, check=True)


def zip64_fields(archive):
    """Offsets of each central header's ZIP64 extra field (its id)."""
    at = 0
    while True:
        at = archive.find(b"PK\x01\x02", at)
        if at < 0:
            return
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", archive, at + 28)
        extra = at + 46 + name_length
        end = extra + extra_length
        while extra + 4 <= end:
            field_id, size = struct.unpack_from("<HH", archive, extra)
            if field_id == 1:
                yield extra
            extra += 4 + size
        at = end + comment_length


def change(output, how):
    with open(output, "rb") as f:
        archive = bytearray(f.read())
    fields = list(zip64_fields(archive))
    assert fields, "zip -fz wrote no ZIP64 field"
    if how == "huge":
        struct.pack_into("<Q", archive, fields[0] + 4, 1 << 50)
    elif how == "no-zip64-field":
        for field in fields:
            struct.pack_into("<H", archive, field, 0x6666)
    elif how == "bad-crc":
        data = archive.find(TEXTS["res/a.txt"])
        assert data > 0
        archive[data] ^= 0x20
    with open(output, "wb") as f:
        f.write(archive)


def main():
    kind, output = sys.argv[1], sys.argv[2]
    if kind == "empty":
        zipfile.ZipFile(output, "w").close()
    elif kind == "many":
        with zipfile.ZipFile(output, "w") as archive:
            for i in range(int(sys.argv[3])):
                archive.writestr("many/%03d/%05d.txt" % (i // 1000, i), str(i))
    elif kind == "python-zip64":
        with zipfile.ZipFile(output, "w", compression=zipfile.ZIP_DEFLATED) as archive:
            for name, data in TEXTS.items():
                with archive.open(name, "w", force_zip64=True) as entry:
                    entry.write(data)
    elif kind == "infozip64":
        write_infozip64(output, stored=False)
    elif kind == "infozip64-stored":
        write_infozip64(output, stored=True)
    elif kind in ("huge", "bad-crc", "no-zip64-field"):
        write_infozip64(output, stored=True)
        change(output, kind)
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
