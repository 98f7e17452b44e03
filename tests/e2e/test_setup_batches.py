"""The batch sections on a system that lacks something they need: with no
command interpreter each batch is written and then skipped, and the
installation goes on to its end instead of waiting for ever for a batch that
never runs; with a shell-folder value missing, its line is left out."""

import unittest

from harness import EXIT_NORMAL, WineTestCase, pack

SCRIPT = ('[locale]\r\nBatch Setup\r\nInstall into:\r\nC:\\unused\r\nInstall\r\nCancel\r\n'
          'Copying\r\n'
          '[prepare]\r\necho prepared> prepared.txt\r\n'
          '[install]\r\necho installed> installed.txt\r\n'
          '[register]\r\nHKEY_CURRENT_USER\\Software\\Batch Setup\\Done=yes\r\n'
          '[]\r\n')


def readme_package(wine, script):
    """Packs a tree of one readme.txt with script; returns the setup's path."""
    tree = wine.work / 'tree'
    tree.mkdir()
    (tree / 'readme.txt').write_bytes(b'read me\r\n')
    return pack(tree, script, wine.work / 'setup.exe')


class NoInterpreter(WineTestCase):

    def test_batches_are_skipped_and_the_installation_ends(self):
        exe = readme_package(self.wine, SCRIPT)
        # This prefix is a private copy: without its cmd.exe no batch can start.
        cmd = self.wine.unix_path('C:\\windows\\system32\\cmd.exe')
        self.assertTrue(cmd.exists())
        cmd.unlink()

        self.assertEqual(EXIT_NORMAL, self.wine.run(exe, 'C:\\Batches'))
        target = self.wine.unix_path('C:\\Batches')
        self.assertEqual(b'read me\r\n', (target / 'readme.txt').read_bytes())
        # Written, never run: the batches are still there and did nothing.
        self.assertEqual(b'echo prepared> prepared.txt\r\ndel prepare.bat\r\n',
                         (target / 'prepare.bat').read_bytes())
        self.assertEqual(b'echo installed> installed.txt\r\ndel install.bat\r\n',
                         (target / 'install.bat').read_bytes())
        self.assertFalse((target / 'prepared.txt').exists())
        self.assertFalse((target / 'installed.txt').exists())
        # The steps after the batches still ran.
        self.assertEqual(('sz', 'yes'), self.wine.reg_value('HKCU\\Software\\Batch Setup', 'Done'))



SHELL_FOLDERS_KEY = '[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders]'


class MissingShellFolder(WineTestCase):

    def test_the_missing_value_leaves_its_line_out(self):
        # Before anything of this prefix runs: its registry is still a file.
        system_reg = self.wine.prefix / 'system.reg'
        lines = system_reg.read_text('utf-8').split('\n')
        header = next(i for i, line in enumerate(lines) if line.startswith(SHELL_FOLDERS_KEY))
        desktop = next(i for i in range(header, len(lines))
                       if lines[i].startswith('"Common Desktop"='))
        del lines[desktop]
        system_reg.write_text('\n'.join(lines), 'utf-8')
        script = ('[locale]\r\nFolders Setup\r\nInstall into:\r\nC:\\unused\r\nInstall\r\n'
                  'Cancel\r\nCopying\r\n'
                  '[uninstall]\r\n@echo off\r\nset_system_directory_here\r\necho done\r\n[]\r\n')
        exe = readme_package(self.wine, script)

        self.assertEqual(EXIT_NORMAL, self.wine.run(exe, 'C:\\Folders'))
        self.assertIsNone(self.wine.reg_value(
            'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders',
            'Common Desktop'))
        text = self.wine.unix_path('C:\\Folders\\uninstall.bat').read_bytes()
        self.assertEqual(b'@echo off\r\n'
                         b'set StartMenu=C:\\ProgramData\\Microsoft\\Windows\\Start Menu\r\n'
                         b'set Programs=C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\r\n'
                         b'set Startup=C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs'
                         b'\\StartUp\r\n'
                         b'set AppData=C:\\ProgramData\r\n'
                         b'echo done\r\n', text)


if __name__ == '__main__':
    unittest.main()
