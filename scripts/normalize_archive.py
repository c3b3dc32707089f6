#!/usr/bin/env python3
"""Writes a .zip or .tar.gz again in a fixed form, so that the same files
give the same bytes: members in name order, owned by root (uid and gid 0),
of mode 644, or 755 for directories and executables, all dated EPOCH.

    normalize_archive.py ARCHIVE EPOCH
"""

import gzip
import io
import sys
import tarfile
import time
import zipfile


def mode_of(mode, is_dir):
    return 0o755 if is_dir or mode & 0o111 else 0o644


def normalize_tar(path, epoch):
    with tarfile.open(path) as old:
        members = [(m, old.extractfile(m).read() if m.isfile() else None) for m in old.getmembers()]
    members.sort(key=lambda pair: pair[0].name)
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as new:
        for member, data in members:
            member.uid = member.gid = 0
            member.uname = member.gname = "root"
            member.mtime = epoch
            member.mode = mode_of(member.mode, member.isdir())
            new.addfile(member, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as f:
        # No file name and the fixed time in the gzip header.
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=epoch, compresslevel=9) as z:
            z.write(raw.getvalue())


def normalize_zip(path, epoch):
    with zipfile.ZipFile(path) as old:
        members = [(info, old.read(info)) for info in old.infolist()]
    members.sort(key=lambda pair: pair[0].filename)
    # Zip dates have no time zone and start in 1980.
    date = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(path, "w") as new:
        for old_info, data in members:
            info = zipfile.ZipInfo(old_info.filename, date_time=date)
            is_dir = old_info.filename.endswith("/")
            unix_mode = (old_info.external_attr >> 16) & 0o777
            if old_info.filename.endswith(".exe"):
                unix_mode = 0o755
            info.create_system = 3  # Unix, so that the mode counts
            info.external_attr = ((0o040000 if is_dir else 0o100000) |
                                  mode_of(unix_mode, is_dir)) << 16 | (0x10 if is_dir else 0)
            info.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
            new.writestr(info, data, compresslevel=9)


def main():
    path, epoch = sys.argv[1], int(sys.argv[2])
    if path.endswith(".zip"):
        normalize_zip(path, epoch)
    elif path.endswith(".tar.gz"):
        normalize_tar(path, epoch)
    else:
        sys.exit("not a .zip or .tar.gz: " + path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
