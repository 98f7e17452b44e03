#!/usr/bin/env python3
"""Prints what a Windows shortcut (.lnk) file points to: target path,
working directory, description and arguments, read from the file's own
records (header flags, link info, string data).

Usage: lnk_info.py FILE.lnk
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, \
    HAS_ARGUMENTS, HAS_ICON, IS_UNICODE = (1 << i for i in range(8))


def read_lnk(data):
    if len(data) < 76 or struct.unpack_from('<I', data, 0)[0] != 76:
        raise SystemExit('lnk_info: not a shortcut file')
    flags = struct.unpack_from('<I', data, 20)[0]
    pos = 76
    info = {}
    if flags & HAS_ID_LIST:
        pos += 2 + struct.unpack_from('<H', data, pos)[0]
    if flags & HAS_LINK_INFO:
        size, header, _link_flags, _volume, local_base = struct.unpack_from('<5I', data, pos)
        if header >= 0x24:
            unicode_base = struct.unpack_from('<I', data, pos + 28)[0]
            end = data.index(b'\0\0', pos + unicode_base)
            end += (end - pos - unicode_base) % 2
            info['target'] = data[pos + unicode_base:end].decode('utf-16-le')
        elif local_base:
            end = data.index(b'\0', pos + local_base)
            info['target'] = data[pos + local_base:end].decode('latin-1')
        pos += size
    wide = bool(flags & IS_UNICODE)
    for flag, name in ((HAS_NAME, 'description'), (HAS_RELATIVE_PATH, 'relative path'),
                       (HAS_WORKING_DIR, 'working directory'), (HAS_ARGUMENTS, 'arguments'),
                       (HAS_ICON, 'icon')):
        if not flags & flag:
            continue
        count = struct.unpack_from('<H', data, pos)[0]
        pos += 2
        length = count * 2 if wide else count
        raw = data[pos:pos + length]
        # Some writers count the terminating NUL as well.
        info[name] = raw.decode('utf-16-le' if wide else 'latin-1').rstrip('\0')
        pos += length
    return info


def main():
    with open(sys.argv[1], 'rb') as f:
        info = read_lnk(f.read())
    for key in ('target', 'working directory', 'description', 'arguments', 'relative path'):
        if key in info:
            print('%s: %s' % (key, info[key]))


if __name__ == '__main__':
    main()
