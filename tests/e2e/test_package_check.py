"""pkgsetup.exe checks its own package before anything else: a bare stub,
a valid package and a package with one changed byte, run for real."""

import os
import unittest
from pathlib import Path

from harness import (EXIT_CORRUPTED, EXIT_NO_PACKAGE, EXIT_NORMAL, PKGSETUP_EXE, WineTestCase,
                     pack)

# A script that asks for nothing: the run only checks the package and shows
# (or, unattended, does not show) the window.
SCRIPT = '[locale]\r\nSetup,Setup\r\n[]\r\n'


def make_tree(root):
    (root / 'sub').mkdir(parents=True)
    (root / 'readme.txt').write_bytes(b'hello\r\n' * 100)
    (root / 'sub' / 'data.bin').write_bytes(bytes(range(256)) * 64)
    return root


class PackageCheck(WineTestCase):

    def packed(self):
        tree = make_tree(self.wine.work / 'tree')
        return pack(tree, SCRIPT, self.wine.work / 'setup.exe')

    def test_bare_stub_ends_with_no_package(self):
        self.assertEqual(EXIT_NO_PACKAGE, self.wine.run(PKGSETUP_EXE))
        self.assertIsNone(self.wine.wait_window('Error', timeout_ms=0))

    def test_corrupted_package_shows_the_box_and_writes_nothing(self):
        exe = self.packed()
        data = bytearray(exe.read_bytes())
        data[len(data) - 10] ^= 0x01  # inside the file data, far from the stub
        exe.write_bytes(bytes(data))
        target = self.wine.unix_path('C:\\target')
        proc = self.wine.start(exe, 'C:\\target')
        records = self.wine.wait_window('Error')
        self.assertIsNotNone(records, 'no box titled "Error" appeared')
        texts = [r[3] for r in records if r[0] == 'control']
        self.assertIn('This file is corrupted', texts)
        self.assertIsNone(proc.poll(), 'the program ended before the box was answered')
        self.assertTrue(self.wine.click('Error', 'OK'))
        self.assertEqual(EXIT_CORRUPTED, self.wine.wait(proc))
        self.assertFalse(target.exists())

    def test_valid_package_ends_normally(self):
        exe = self.packed()
        proc = self.wine.start(exe, 'C:\\target')
        self.assertEqual(EXIT_NORMAL, self.wine.wait(proc))
        self.assertIsNone(self.wine.wait_window('Error', timeout_ms=0))


if __name__ == '__main__':
    unittest.main()
