"""pkgsetup.exe installing the sample package (samples/) for real under
Wine, unattended and through its window: the files with their times, the
batch files, the registry values, the shortcut read back from its file, the
[run] entry, and the window's layout and buttons worked from outside, by
window messages and by real mouse and keyboard input."""

import sys
import time
import unittest
from pathlib import Path

from harness import EXIT_NORMAL, ROOT, WineTestCase, pack

sys.path.insert(0, str(ROOT / 'scripts'))
from lnk_info import read_lnk  # noqa: E402

SAMPLE_TREE = ROOT / 'samples' / 'tree'
SAMPLE_SCRIPT = ROOT / 'samples' / 'setup.txt'
TITLE = 'UPS Guard Sample Setup'
DEFAULT_DIR = 'C:\\Program Files\\UPS Guard Sample'


def sample_files():
    """{relative path: (size, mtime)} of the sample tree."""
    out = {}
    for path in sorted(SAMPLE_TREE.rglob('*')):
        if path.is_file():
            st = path.stat()
            out[path.relative_to(SAMPLE_TREE).as_posix()] = (st.st_size, int(st.st_mtime))
    return out


def wait_for(path, timeout=60):
    deadline = time.monotonic() + timeout
    while not path.exists() and time.monotonic() < deadline:
        time.sleep(0.2)
    return path.exists()


class SampleInstall(WineTestCase):

    def setUp(self):
        super().setUp()
        # An English system: the plain [locale] texts, OEM code page 437.
        for name in ('LC_ALL', 'LANGUAGE'):
            self.wine.env.pop(name, None)
        self.wine.env['LANG'] = 'C.UTF-8'
        self.exe = pack(SAMPLE_TREE, SAMPLE_SCRIPT, self.wine.work / 'setup.exe')

    def check_installed(self, windows_dir):
        target = self.wine.unix_path(windows_dir)
        files = self.wine.files(windows_dir)
        for rel, (size, mtime) in sample_files().items():
            self.assertEqual((size, mtime), files.get(rel), rel)
        # The batches that ran deleted themselves; uninstall.bat stays.
        for name in ('prepare.bat', 'install_bin.bat', 'install.bat'):
            self.assertNotIn(name, files)
        uninstall = (target / 'uninstall.bat').read_bytes()
        self.assertTrue(uninstall.startswith(b'@echo off\r\n'))
        # Written as the section stands: no "del" line of its own.
        self.assertTrue(uninstall.endswith(b'del /q readme.txt prepare.log install.log Readme.lnk '
                                           b'Settings.lnk\r\n'))
        self.assertEqual(b'Preparing the sample in ' + windows_dir.encode() + b'\r\n',
                         (target / 'prepare.log').read_bytes())
        self.assertEqual(b'64-bit Windows\r\n', (target / 'bin' / 'platform.txt').read_bytes())
        log = (target / 'install.log').read_bytes()
        self.assertIn(b'All-users programs folder: C:\\ProgramData\\Microsoft\\Windows\\Start Menu'
                      b'\\Programs\r\n', log)
        self.assertIn(b'OEM code page: caf\x82\r\n', log)
        # [run] does not wait for bin\finish.bat.
        self.assertTrue(wait_for(target / 'bin' / 'finished.txt'))

        key = 'HKCU\\Software\\UPS Guard Sample'
        self.assertEqual(('sz', 'UPS Guard Sample'), self.wine.reg_value(key, ''))
        self.assertEqual(('sz', '1.0'), self.wine.reg_value(key, 'Version'))
        self.assertEqual(('dword', 0x1F), self.wine.reg_value(key, 'Level'))
        self.assertEqual(('sz', 'a=b'), self.wine.reg_value(key + '\\Settings', 'Check'))

        readme = read_lnk((target / 'Readme.lnk').read_bytes())
        self.assertEqual(windows_dir + '\\readme.txt', readme['target'])
        self.assertEqual(windows_dir, readme['working directory'])
        self.assertEqual('Read me first', readme['description'])
        settings = read_lnk((target / 'Settings.lnk').read_bytes())
        self.assertEqual(windows_dir + '\\bin\\settings.ini', settings['target'])
        self.assertEqual(windows_dir + '\\bin', settings['working directory'])

    def test_unattended_shows_no_window_and_installs(self):
        proc = self.wine.start(self.exe, 'C:\\Sample')
        # The window exists but is never shown.
        self.assertIsNone(self.wine.wait_window(TITLE, timeout_ms=1500))
        self.assertEqual(EXIT_NORMAL, self.wine.wait(proc))
        self.check_installed('C:\\Sample')

    def test_window_lays_out_the_banner_and_installs_on_start(self):
        proc = self.wine.start(self.exe)
        records = self.wine.wait_window(TITLE)
        self.assertIsNotNone(records, 'the setup window did not appear')
        window = records[0]
        controls = {(r[2], r[3]): r for r in records if r[0] == 'control'}
        label = controls[('Static', 'Install the sample into this folder:')]
        field = controls[('Edit', DEFAULT_DIR)]
        browse = controls[('Button', '...')]
        start = controls[('Button', 'Install')]
        progress = next(r for r in records if r[0] == 'control' and r[2] == 'msctls_progress32')
        place = lambda r: tuple(int(v) for v in r[4:8])  # noqa: E731
        # The banner is 400 x 80: W = 400, H = 80; F from the field's row.
        width, height = 400, 80
        line = place(field)[1] - height - 16
        self.assertEqual(width, int(window[6]))
        self.assertEqual((30, height + 8, width - 90, line + 8), place(label))
        self.assertEqual((30, height + line + 16, width - 90, line + 8), place(field))
        self.assertEqual((width - 50, height + line + 16, 30, line + 8), place(browse))
        self.assertEqual((30, height + line + 16, width - 60, line + 8), place(progress))
        self.assertEqual(((width - 100) // 2, height + 2 * line + 34, 100, line + 14), place(start))
        self.assertEqual('0', progress[8])
        self.assertTrue(self.wine.click(TITLE, 'Install'))
        self.assertEqual(EXIT_NORMAL, self.wine.wait(proc))
        self.check_installed(DEFAULT_DIR)

    def test_window_worked_with_mouse_and_keyboard(self):
        # Real input events on the display, as from a person: the browse
        # button clicked and its dialog dismissed with Escape, a directory
        # typed over the default, Install clicked.
        proc = self.wine.start(self.exe)
        records = self.wine.wait_window(TITLE)
        self.assertIsNotNone(records, 'the setup window did not appear')
        client_x, client_y = int(records[0][8]), int(records[0][9])

        def click(record):
            x = client_x + int(record[4]) + int(record[6]) // 2
            y = client_y + int(record[5]) + int(record[7]) // 2
            self.wine.xdo('mousemove', str(x), str(y), 'click', '1')

        def control(records, window_class):
            return next(r for r in records if r[0] == 'control' and r[2] == window_class)

        controls = {(r[2], r[3]): r for r in records if r[0] == 'control'}
        click(controls[('Button', '...')])
        self.assertIsNotNone(self.wine.wait_window('Browse for Folder'),
                             'the folder dialog did not appear')
        self.wine.xdo('key', 'Escape')
        records = self.wine.wait_window(TITLE)
        self.assertEqual(DEFAULT_DIR, control(records, 'Edit')[3])

        click(controls[('Edit', DEFAULT_DIR)])
        self.wine.xdo('key', 'End', 'shift+Home', 'BackSpace')
        self.wine.xdo('type', '--delay', '20', 'C:\\Typed')
        deadline = time.monotonic() + 30
        while control(self.wine.wait_window(TITLE), 'Edit')[3] != 'C:\\Typed':
            self.assertLess(time.monotonic(), deadline, 'the typed directory did not arrive')
            time.sleep(0.2)
        click(controls[('Button', 'Install')])
        self.assertEqual(EXIT_NORMAL, self.wine.wait(proc))
        self.check_installed('C:\\Typed')
        self.assertFalse(self.wine.unix_path(DEFAULT_DIR).exists())

    def test_closing_the_window_installs_nothing(self):
        proc = self.wine.start(self.exe)
        self.assertIsNotNone(self.wine.wait_window(TITLE))
        self.assertTrue(self.wine.close_window(TITLE))
        self.assertEqual(EXIT_NORMAL, self.wine.wait(proc))
        self.assertFalse(self.wine.unix_path(DEFAULT_DIR).exists())
        self.assertIsNone(self.wine.reg_value('HKCU\\Software\\UPS Guard Sample', 'Version'))


if __name__ == '__main__':
    unittest.main()
